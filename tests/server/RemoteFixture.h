#pragma once
// The phone server of ServerFixture, but on a database of a private
// Firebird server of the test's own.
#include "FreePort.h"
#include "PhoneClient.h"
#include "PrivateFirebirdServer.h"
#include "ServerFixture.h"
#include "TempHome.h"

#include "platform/ProfileFile.h"
#include "server/SessionServer.h"
#include "store/Creation.h"

#include <QHostAddress>
#include <memory>
#include <optional>

namespace pelmora::test {

// The phone server of ServerFixture, but on a database of the private
// server: program folder with SET.INI naming it, the database created
// through the server.
class RemoteFixture {
public:
    RemoteFixture(PrivateFirebirdServer& server, const QString& name) : server(server), name(name)
    {
        CreationFields fields;
        fields.passBase = server.password();
        fields.port = QString::number(freePort());
        created = createInitialDatabase(data, fields, home.path(), true, server.hostPortPath(name));
        data.disconnectDatabase();
        ProfileFile(home.file(QStringLiteral("SET.INI")))
            .writeString(QStringLiteral("BASESET"), QStringLiteral("database"), server.hostPortPath(name));
        state.settings.load(home.file(QStringLiteral("SET.INI")));
        state.settings.maxClientText = QStringLiteral("10");
    }
    ~RemoteFixture()
    {
        phone.server.stopListening();
        data.disconnectDatabase();
    }

    std::optional<QString> open() { return data.openDatabase(state.settings, state.activeTable); }
    quint16 port() const { return static_cast<quint16>(state.settings.port()); }

    std::unique_ptr<phone::PhoneClient> clientPhone(const QString& address, const QString& login)
    {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(address));
        if (!client->connectTo(QStringLiteral("127.0.0.1"), port()) || !client->waitForLoginRequest())
            return nullptr;
        client->loginClient(login, QStringLiteral("pw"), 240, 320);
        const auto reply = client->waitForReply();
        return reply && reply->text.startsWith(QLatin1String("<OpenCLIENT>")) ? std::move(client) : nullptr;
    }
    bool reported(const QString& text) const
    {
        for (const QString& line : state.report.lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    // SQL through isql-fb on this fixture's database.
    std::optional<QString> isql(const QString& sql, QString* error = nullptr) const
    {
        return server.isql(name, sql, error);
    }
    // Output of isql-fb, empty when it failed.
    QString isqlOutput(const QString& sql) const { return isql(sql).value_or(QString()); }
    // The number a one-value query prints; -1 when isql-fb failed.
    qint64 isqlNumber(const QString& sql) const
    {
        const std::optional<QString> out = isql(sql);
        bool ok = false;
        const qint64 value = out ? out->simplified().split(QLatin1Char(' ')).last().toLongLong(&ok) : -1;
        return ok ? value : -1;
    }

    // Opens the database and starts the phone server as the operator's
    // Start does.
    bool serve()
    {
        if (open())
            return false;
        state.databaseOpen = true;
        return phone.control.start(ServerControl::Confirm::Skip);
    }
    // Report lines of phone commands that failed.
    int failedCommands() const
    {
        int failed = 0;
        for (const QString& line : state.report.lines())
            failed += line.contains(SessionServer::commandFailedText()) ? 1 : 0;
        return failed;
    }

    PrivateFirebirdServer& server;
    QString name;
    TempHome home;
    TDANI data;
    ProgramState state{data};
    FakeReboot reboot;
    PhoneServer phone{state, reboot, [] {}};
    CreationResult created{CreationOutcome::Failed, QString(), QString()};
};

}  // namespace pelmora::test
