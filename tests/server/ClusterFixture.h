#pragma once
// Phone servers on one database kept by the tests' private Firebird
// server: one of the test process (its own program folder, port and
// SERVERNAME) and one `pelmora --headless` process, and phones that log in
// to them from their own loopback addresses.
#include "FreePort.h"
#include "HeadlessRun.h"
#include "PhoneClient.h"
#include "PrivateFirebirdServer.h"
#include "ServerFixture.h"
#include "TempHome.h"

#include "platform/ProfileFile.h"
#include "platform/Tags.h"
#include "store/Creation.h"

#include <QTemporaryDir>

#include <memory>

namespace pelmora::test {

inline constexpr int kWaitMs = 10000;

// A phone from `address` connected to the port that got the login
// request; nullptr when either failed.
inline std::unique_ptr<phone::PhoneClient> connected(const QString& address, quint16 port)
{
    auto client = std::make_unique<phone::PhoneClient>();
    client->setLocalAddress(QHostAddress(address));
    if (!client->connectTo(QStringLiteral("127.0.0.1"), port) || !client->waitForLoginRequest())
        return nullptr;
    return client;
}

// The phone logged in with `login` (password "pw"); nullptr when it was
// refused. `myIp` gets the address the server told it.
inline std::unique_ptr<phone::PhoneClient> loggedIn(std::unique_ptr<phone::PhoneClient> client,
                                                    const QString& login, QString* myIp = nullptr)
{
    if (!client)
        return nullptr;
    client->loginClient(login, QStringLiteral("pw"), 240, 320);
    const auto reply = client->waitForReply();
    if (!reply || !reply->text.startsWith(QLatin1String("<OpenCLIENT>")))
        return nullptr;
    if (myIp)
        *myIp = ExtractTag(reply->text, u"<MyIP>", u"</MyIP>");
    return client;
}

// One phone server of the test process on a database of the private
// server, with its own program folder, port and SERVERNAME.
class Instance {
public:
    Instance(PrivateFirebirdServer& server, const QString& database, const QString& serverName)
        : server(server), database(database)
    {
        CreationFields fields;
        fields.passBase = server.password();
        fields.port = QString::number(freePort());
        created = createInitialDatabase(data, fields, home.path(), true, server.hostPortPath(database));
        data.disconnectDatabase();
        ProfileFile ini(home.file(QStringLiteral("SET.INI")));
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("database"), server.hostPortPath(database));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME"), serverName);
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("30"));
        state.settings.load(home.file(QStringLiteral("SET.INI")));
        state.settings.webPortText = QStringLiteral("0");
    }
    ~Instance()
    {
        phone.server.stopListening();
        data.disconnectDatabase();
    }

    bool serve()
    {
        if (!data.connected()) {
            if (data.openDatabase(state.settings, state.activeTable))
                return false;
            state.databaseOpen = true;
        }
        return phone.control.start(ServerControl::Confirm::Skip);
    }
    quint16 port() const { return static_cast<quint16>(state.settings.port()); }
    QString name() const { return state.settings.serverName(); }

    std::unique_ptr<phone::PhoneClient> connectPhone(const QString& address) { return connected(address, port()); }
    std::unique_ptr<phone::PhoneClient> clientPhone(const QString& address, const QString& login)
    {
        return loggedIn(connectPhone(address), login);
    }
    std::unique_ptr<phone::PhoneClient> adminPhone(const QString& address)
    {
        auto client = connectPhone(address);
        if (!client)
            return nullptr;
        client->send(adminLoginMarkup());
        const auto reply = client->waitForReply();
        return reply && reply->text == QLatin1String("<OpenADMIN>") ? std::move(client) : nullptr;
    }
    bool reported(const QString& text) const
    {
        for (const QString& line : state.report.lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    PrivateFirebirdServer& server;
    QString database;
    TempHome home;
    TDANI data;
    ProgramState state{data};
    FakeReboot reboot;
    PhoneServer phone{state, reboot, [] {}};
    CreationResult created{CreationOutcome::Failed, QString(), QString()};
};

// A `pelmora --headless` process on a database of the private server.
class HeadlessInstance {
public:
    HeadlessInstance(PrivateFirebirdServer& server, const QString& database, const QString& serverName)
        : port(freePort())
    {
        ProfileFile ini(dir.filePath(QStringLiteral("SET.INI")));
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("loginbase"), QStringLiteral("SYSDBA"));
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("passbase"), server.password());
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("database"), server.hostPortPath(database));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("50"));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME"), serverName);
        // Phones here write as fast as the servers take it.
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WRITERATE"), QStringLiteral("0"));
    }
    // Starts the process; true once it serves.
    bool start()
    {
        run = std::make_unique<HeadlessRun>(dir.path());
        return run->waitForOutput(QStringLiteral("Launch server"), HeadlessRun::kStartMs);
    }
    std::unique_ptr<phone::PhoneClient> clientPhone(const QString& address, const QString& login)
    {
        return loggedIn(connected(address, port), login);
    }

    QTemporaryDir dir;
    quint16 port;
    std::unique_ptr<HeadlessRun> run;
};

// A number that isql-fb prints for `sql` on `database` (-1 for none).
inline qint64 isqlNumber(PrivateFirebirdServer& server, const QString& database, const QString& sql)
{
    const std::optional<QString> out = server.isql(database, sql);
    bool ok = false;
    const qint64 value = out ? out->simplified().split(QLatin1Char(' ')).last().toLongLong(&ok) : -1;
    return ok ? value : -1;
}

}  // namespace pelmora::test
