#pragma once
// A fresh program folder with the initial database (the shared
// TempDatabase), opened as the program opens it, a phone server on a free loopback port, and phones that talk to
// it over real sockets.
#include "FreePort.h"
#include "PhoneClient.h"
#include "TempDatabase.h"

#include "platform/DateTimeText.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <memory>

namespace pelmora::test {

// Phones connect from distinct loopback addresses: one session per address.
inline const QString kLocal1 = QStringLiteral("127.0.0.1");
inline const QString kLocal2 = QStringLiteral("127.0.0.2");
inline const QString kLocal3 = QStringLiteral("127.0.0.3");
inline const QString kLocal4 = QStringLiteral("127.0.0.4");

// The administrator's password of the tests: the shipped one is refused.
inline const QString kAdminPass = QStringLiteral("moss-and-fern");
inline QString adminLoginMarkup()
{
    return QStringLiteral("<LoginADMIN>admin</LoginADMIN><PassADMIN>") + kAdminPass +
           QStringLiteral("</PassADMIN>");
}

// The computer is never restarted by a test; `refusal` set makes the
// system refuse with that text.
class FakeReboot : public Reboot {
public:
    bool restartComputer() override
    {
        ++calls;
        return refusal.isEmpty();
    }
    QString failure() const override { return refusal; }
    int calls = 0;
    QString refusal;
};

class ServerFixture : public TempDatabase {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit ServerFixture(int maxClient = 10) : TempDatabase(Open::Later)
    {
        state.settings.maxClientText = QString::number(maxClient);
        state.settings.passAdmin = kAdminPass;
        state.settings.portText = QString::number(freePort());
        // The browser app's port is opened by the tests that use it.
        state.settings.webPortText = QStringLiteral("0");
        if (!open())
            qFatal("database not opened: %s", qPrintable(error));
        phone.server.setClock([this] { return QDateTime::currentDateTime().addSecs(clockOffset); });
    }
    ~ServerFixture() override
    {
        phone.server.stopListening();
        close();
    }

    bool start() { return phone.control.start(ServerControl::Confirm::Skip); }
    quint16 port() const { return static_cast<quint16>(state.settings.port()); }

    // --- Database, through the runner of the test's own (TempDatabase) --
    QString lastLogin(const QString& name)
    {
        return scalar(QStringLiteral("SELECT TC_OLDVHID FROM CLIENT WHERE TC_NAMECLIENT = ?"), {name})
            .toString();
    }

    // --- Phones --------------------------------------------------------
    // A phone connected from `address` that has received the login
    // request; nullptr when either failed.
    std::unique_ptr<phone::PhoneClient> connectPhone(const QString& address = QStringLiteral("127.0.0.1"))
    {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(address));
        if (!client->connectTo(QStringLiteral("127.0.0.1"), port()) || !client->waitForLoginRequest())
            return nullptr;
        return client;
    }
    // A phone logged in with the client account login / pass.
    std::unique_ptr<phone::PhoneClient> clientPhone(const QString& address, const QString& login,
                                                    const QString& pass)
    {
        auto client = connectPhone(address);
        if (!client)
            return nullptr;
        client->loginClient(login, pass, 240, 320);
        const auto reply = client->waitForReply();
        return reply && reply->text.startsWith(QLatin1String("<OpenCLIENT>")) ? std::move(client) : nullptr;
    }
    // A phone logged in as the mobile administrator.
    std::unique_ptr<phone::PhoneClient> adminPhone(const QString& address)
    {
        auto client = connectPhone(address);
        if (!client)
            return nullptr;
        client->loginAdmin(state.settings.loginAdmin, state.settings.passAdmin);
        const auto reply = client->waitForReply();
        return reply && reply->text == QLatin1String("<OpenADMIN>") ? std::move(client) : nullptr;
    }
    // The text of the next reply; empty when none came.
    static QString replyText(phone::PhoneClient& client)
    {
        const auto reply = client.waitForReply();
        return reply ? reply->text : QString();
    }
    // Sends a message and returns the text of the reply.
    static QString ask(phone::PhoneClient& client, const QString& markup)
    {
        client.send(markup);
        return replyText(client);
    }

    bool waitForSessions(int n)
    {
        return QTest::qWaitFor([&] { return phone.server.CountSessions() == n; }, kTimeoutMs);
    }
    // What the report says of the failed commands of the phone at ip: the
    // text after " <ip> The command of the client failed: ", in order.
    QStringList failures(const QString& ip) const
    {
        const QString mark = QLatin1Char(' ') + ip + QStringLiteral(" The command of the client failed: ");
        QStringList texts;
        for (const QString& line : state.report.lines()) {
            const qsizetype at = line.indexOf(mark);
            if (at >= 0)
                texts << line.mid(at + mark.size());
        }
        return texts;
    }
    // True when some work report line contains `text`.
    bool reported(const QString& text) const
    {
        for (const QString& line : state.report.lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    FakeReboot reboot;
    int closeProgramCalls = 0;
    PhoneServer phone{state, reboot, [this] { ++closeProgramCalls; }};
    std::unique_ptr<Runner>& sql = runner;
    qint64 clockOffset = 0;  // seconds the server's clock runs ahead
};

}  // namespace pelmora::test
