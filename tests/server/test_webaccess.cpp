// What the web port gives the browser app beyond the phone protocol: the
// guest token of the address the operator hands out and the resume token
// of a session, which count only on its WebSockets (the guest token only
// for the guest account), and pictures the size of the app's screen.
// Over real loopback WebSockets and the phone port.
#include "Codec.h"
#include "ServerFixture.h"

#include "platform/Tags.h"
#include "server/Picture.h"
#include "server/WebAccess.h"
#include "server/WebTransport.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kGuestGreeting = QStringLiteral("Кафе «Сириус»\nOpen 9–21");

// The browser app's side of a WebSocket: sends a message and reads the
// decoded text of the next reply.
class WebPhone : public QObject {
public:
    // Connects the handler before opening, so a message that arrives right after the handshake is
    // still queued. Every binary message lands in messages in arrival order, and the server's
    // first one is the greeting that greeted() reads.
    explicit WebPhone(quint16 port)
    {
        connect(&socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& message) { messages << message; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/phone").arg(port)));
    }
    // The next reply's text; empty when none came in time.
    QString next()
    {
        // Waits up to kTimeoutMs for an unread message. The result is ignored because the check
        // below decides what to return.
        [[maybe_unused]] const bool came =
            QTest::qWaitFor([&] { return taken < messages.size(); }, ServerFixture::kTimeoutMs);
        if (taken >= messages.size())
            return QString();
        // Drops the frame's last byte before decoding. A message that fails to decode yields an
        // empty string, the same as one that never came. taken advances so each message is read
        // only once.
        return phone::codec::decodeText(QByteArrayView(messages[taken++]).chopped(1)).value_or(QString());
    }
    // Replies are taken strictly in order. An earlier reply left unread would be returned here
    // instead of the answer to this markup.
    QString ask(const QString& markup)
    {
        socket.sendBinaryMessage(phone::codec::requestFrame(markup));
        return next();
    }
    // Consumes the server's opening message on a fresh socket, so later ask() calls see their own
    // replies.
    bool greeted() { return next() == QLatin1String("<LoginPass>"); }

    // Public so that picturesForTheScreen can send a frame and read the raw reply bytes itself,
    // because that reply carries JPEG data rather than decodable text.
    QWebSocket socket;
    QList<QByteArray> messages;
    // Index of the first unread entry in messages.
    int taken = 0;
};

// The password slot carries a password or a token, depending on the test. The screen size is
// always 390 by 844.
QString clientLogin(const QString& login, const QString& pass)
{
    return QStringLiteral("<LoginCLIENT>%1</LoginCLIENT><PassCLIENT>%2</PassCLIENT><EkranW>390</EkranW>"
                          "<EkranH>844</EkranH>")
        .arg(login, pass);
}

QString resumeOf(const QString& reply)
{
    // The text between <Resume> and </Resume> in a login reply. Tests compare its size to 24 or
    // check that it is non-empty.
    return ExtractTag(reply, u"<Resume>", u"</Resume>");
}

// The body of a GET on the web port, as JSON.
QJsonObject getJson(quint16 port, const QByteArray& path)
{
    // A raw HTTP/1.1 request with Connection: close. An empty object comes back if the connection
    // fails.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(ServerFixture::kTimeoutMs))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray all;
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            all += socket.readAll();
            // Stops when the server closes or the collected bytes end in '}', the last byte of a
            // JSON object body, so a kept-open connection does not stall the wait.
            return socket.state() != QAbstractSocket::ConnectedState || all.endsWith('}');
        },
        ServerFixture::kTimeoutMs);
    // The body starts after the first blank line. A reply that is not a JSON object gives an empty
    // object, which makes the caller's comparisons fail.
    return QJsonDocument::fromJson(all.mid(all.indexOf("\r\n\r\n") + 4)).object();
}

}  // namespace

class TestWebAccess : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Each test gets a fresh fixture from init() and drops it here, so settings changed by one
    // test never reach the next.
    void cleanup() { f_.reset(); }

    void theGuestToken_data();
    void theGuestToken();
    void theGuestsAddressAndTheBusinesssName();
    void aResumeTokenTakesUpOneSession();
    void aResumeTokenEndsWithItsAccount();
    void resumeTokensOutliveARestart();
    void theAccountsOtherPhones();
    void theAppsIcons();
    void pictureSizes_data();
    void pictureSizes();
    void picturesForTheScreen();

private:
    // The port the server's web listener is actually serving, read from the running server rather
    // than the settings text.
    quint16 webPort() const { return f_->phone.server.web()->port(); }
    std::unique_ptr<ServerFixture> f_;
};

void TestWebAccess::init()
{
    f_ = std::make_unique<ServerFixture>(4);
    // A free port is set before start() so the web listener opens on it.
    f_->state.settings.webPortText = QString::number(freePort());
    // Names the account that the guest token logs into. Tests change this live after start to see
    // the token's rules follow it.
    f_->state.settings.webGuest = QStringLiteral("Guest");
    QVERIFY(f_->start());
    // The guest account: name Guest, login guest, password guest-secret. Its markup carries
    // kGuestGreeting as the greeting text shown on login.
    f_->addClient(QStringLiteral("Guest"), QStringLiteral("guest"), QStringLiteral("guest-secret"),
                  QStringLiteral("<DT>TABLEMAIN</DT>\r\n<StatusPOVvhid>osob</StatusPOVvhid>\r\n"
                                 "<StatusPOVvhidDat>0</StatusPOVvhidDat>\r\n<StatusPOVvhidText>") +
                      kGuestGreeting +
                      QStringLiteral("</StatusPOVvhidText>\r\n<DostChitPov>1</DostChitPov>\r\n"));
    f_->addClient(QStringLiteral("Anna"), QStringLiteral("anna"), QStringLiteral("pw"), "<DT>TABLEMAIN</DT>\r\n");
}

void TestWebAccess::theGuestToken_data()
{
    QTest::addColumn<bool>("webSocket");
    QTest::addColumn<QString>("webGuest");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("rightToken");
    QTest::addColumn<QString>("loggedInAs");

    // Each row after the first changes one condition of the first row. Only the first row expects
    // a login, as the account named by webGuest.
    QTest::newRow("on the web port, as the guest") << true << "Guest" << "Guest" << true << "Guest";
    QTest::newRow("another account's login") << true << "Guest" << "anna" << true << "";
    // The guest token goes with the account name held in webGuest ("Guest"), not with that
    // account's login ("guest").
    QTest::newRow("the guest's own login") << true << "Guest" << "guest" << true << "";
    QTest::newRow("on the phone port") << false << "Guest" << "Guest" << true << "";
    QTest::newRow("guest browsing off") << true << "" << "Guest" << true << "";
    QTest::newRow("a wrong token") << true << "Guest" << "Guest" << false << "";
}

void TestWebAccess::theGuestToken()
{
    QFETCH(bool, webSocket);
    QFETCH(QString, webGuest);
    QFETCH(QString, login);
    QFETCH(bool, rightToken);
    QFETCH(QString, loggedInAs);
    f_->state.settings.webGuest = webGuest;
    const QString token = f_->phone.server.webAccess().guestToken();
    QCOMPARE(token.size(), 24);
    // A wrong token replaces the first character with 'A'. For example, "Qx…" becomes "Ax…".
    const QString pass = rightToken ? token : QStringLiteral("A") + token.mid(1);
    // If the token already starts with 'A', the "wrong" token would equal the real one. This check
    // fails that row instead of letting it pass vacuously.
    QVERIFY(pass != token || rightToken);

    QString reply;
    if (webSocket) {
        WebPhone phone(webPort());
        QVERIFY(phone.greeted());
        reply = phone.ask(clientLogin(login, pass));
    } else {
        auto phone = f_->connectPhone(kLocal2);
        QVERIFY(phone);
        reply = ServerFixture::ask(*phone, clientLogin(login, pass));
    }
    if (loggedInAs.isEmpty()) {
        // A refused login must leave no session row behind.
        QCOMPARE(reply, QStringLiteral("<ERROR>"));
        QCOMPARE(f_->count(QStringLiteral("ACTIVCONNECT")), 0);
        return;
    }
    // The accepted guest login must open with the greeting and carry a 24-character resume token.
    // It must never echo the guest's password, and it must leave exactly one session row under the
    // account name.
    QVERIFY2(reply.startsWith(QStringLiteral("<OpenCLIENT><Msg><Text>") + kGuestGreeting), qPrintable(reply));
    QCOMPARE(resumeOf(reply).size(), 24);
    QVERIFY(!reply.contains(QLatin1String("guest-secret")));
    QCOMPARE(f_->count(QStringLiteral("ACTIVCONNECT WHERE AC_NAMECLIENT = ?"), {loggedInAs}), 1);
}

void TestWebAccess::theGuestsAddressAndTheBusinesssName()
{
    const QString token = f_->phone.server.webAccess().guestToken();
    const QString link = f_->phone.control.webAppLink();
    // The address handed to the operator ends in the web port and a #guest= fragment carrying the
    // current guest token.
    QVERIFY2(link.endsWith(QStringLiteral(":%1/#guest=%2").arg(webPort()).arg(token)), qPrintable(link));
    QVERIFY(f_->reported(QStringLiteral("#guest=") + token));

    // Before the guest's first login the program's name; then the first
    // line of the guest's greeting; WEBTITLE above both.
    QCOMPARE(getJson(webPort(), "/app.json").value("title").toString(), QStringLiteral("Pelmora"));
    // app.json also names the guest account set in webGuest.
    QCOMPARE(getJson(webPort(), "/app.json").value("guest").toString(), QStringLiteral("Guest"));
    WebPhone phone(webPort());
    QVERIFY(phone.greeted());
    QVERIFY(phone.ask(clientLogin(QStringLiteral("Guest"), token)).startsWith(QLatin1String("<OpenCLIENT>")));
    // Once the guest has logged in, the title becomes the greeting's first line, the text before
    // '\n' in kGuestGreeting. The manifest name follows it too.
    QCOMPARE(getJson(webPort(), "/app.json").value("title").toString(), QStringLiteral("Кафе «Сириус»"));
    QCOMPARE(getJson(webPort(), "/manifest.webmanifest").value("name").toString(), QStringLiteral("Кафе «Сириус»"));
    // A WEBTITLE value overrides both titles and marks the title as fixed in app.json.
    f_->state.settings.webTitle = QStringLiteral("Sirius Bistro");
    const QJsonObject settings = getJson(webPort(), "/app.json");
    QCOMPARE(settings.value("title").toString(), QStringLiteral("Sirius Bistro"));
    QVERIFY(settings.value("fixed").toBool());

    // Without a guest account the address is the plain one.
    f_->state.settings.webGuest.clear();
    QVERIFY(!f_->phone.control.webAppLink().contains(QLatin1Char('#')));
}

void TestWebAccess::aResumeTokenTakesUpOneSession()
{
    WebPhone first(webPort());
    QVERIFY(first.greeted());
    // A login with the password on a WebSocket returns a 24-character resume token.
    const QString t1 = resumeOf(first.ask(clientLogin(QStringLiteral("anna"), QStringLiteral("pw"))));
    QCOMPARE(t1.size(), 24);

    // The phone port takes no token, and its login answer is unchanged.
    auto tcp = f_->connectPhone(kLocal2);
    QVERIFY(tcp);
    // The resume token is refused as a password on the phone port. The normal login answer there
    // carries no <Resume> tag.
    QCOMPARE(ServerFixture::ask(*tcp, clientLogin(QStringLiteral("anna"), t1)), QStringLiteral("<ERROR>"));
    QCOMPARE(ServerFixture::ask(*tcp, clientLogin(QStringLiteral("anna"), QStringLiteral("pw"))),
             QStringLiteral("<OpenCLIENT><MyIP>127.0.0.2</MyIP>"));

    // A reloaded page: a new WebSocket from the same address. The token
    // goes with its own login only, once, and the new session has a new one.
    WebPhone reloaded(webPort());
    QVERIFY(reloaded.greeted());
    // A token offered with another login is refused. The next line shows that the refusal does not
    // spend it.
    QCOMPARE(reloaded.ask(clientLogin(QStringLiteral("bob"), t1)), QStringLiteral("<ERROR>"));
    const QString resumed = reloaded.ask(clientLogin(QStringLiteral("anna"), t1));
    QVERIFY2(resumed.startsWith(QLatin1String("<OpenCLIENT><MyIP>127.0.0.1</MyIP><Resume>")), qPrintable(resumed));
    const QString t2 = resumeOf(resumed);
    QVERIFY(t2.size() == 24 && t2 != t1);
    QCOMPARE(f_->count(QStringLiteral("ACTIVCONNECT WHERE AC_IP = '127.0.0.1' AND AC_NAMECLIENT = 'Anna'")), 1);
    // t1 was spent by the resume just above, so it is refused now.
    QCOMPARE(reloaded.ask(clientLogin(QStringLiteral("anna"), t1)), QStringLiteral("<ERROR>"));

    // A day later it is no longer good.
    const QDateTime later = QDateTime::currentDateTime().addSecs(25 * 3600);
    f_->phone.server.setClock([later] { return later; });
    QCOMPARE(reloaded.ask(clientLogin(QStringLiteral("anna"), t2)), QStringLiteral("<ERROR>"));
}

void TestWebAccess::aResumeTokenEndsWithItsAccount()
{
    WebPhone phone(webPort());
    QVERIFY(phone.greeted());
    const QString anna = resumeOf(phone.ask(clientLogin(QStringLiteral("anna"), QStringLiteral("pw"))));
    // Both tokens are taken on one socket in turn: Anna's from a password login, the guest's from
    // the guest token.
    const QString guest =
        resumeOf(phone.ask(clientLogin(QStringLiteral("Guest"), f_->phone.server.webAccess().guestToken())));
    QVERIFY(!anna.isEmpty() && !guest.isEmpty());

    // A changed password ends the sessions of the old one; a guest's ends
    // when the account is no longer the guest.
    f_->run(QStringLiteral("UPDATE CLIENT SET TC_PASS = 'new' WHERE TC_NAMECLIENT = 'Anna'"));
    QCOMPARE(phone.ask(clientLogin(QStringLiteral("anna"), anna)), QStringLiteral("<ERROR>"));
    // Making another account the guest ends the old guest session's token, even though the Guest
    // account itself is unchanged.
    f_->state.settings.webGuest = QStringLiteral("Anna");
    QCOMPARE(phone.ask(clientLogin(QStringLiteral("Guest"), guest)), QStringLiteral("<ERROR>"));
}

void TestWebAccess::resumeTokensOutliveARestart()
{
    const QString file = f_->home.file(QLatin1String(WebAccess::kFileName));
    WebPhone phone(webPort());
    QVERIFY(phone.greeted());
    const QString anna = resumeOf(phone.ask(clientLogin(QStringLiteral("anna"), QStringLiteral("pw"))));
    // A second password login gives a second token. spare is redeemed only by the separate
    // WebAccess below, and anna is redeemed on the live server.
    const QString spare = resumeOf(phone.ask(clientLogin(QStringLiteral("anna"), QStringLiteral("pw"))));
    QVERIFY(!anna.isEmpty() && !spare.isEmpty());

    // Written shortly after the logins, private to the program's user, with
    // neither a token nor a password in it.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(file); }, ServerFixture::kTimeoutMs));
    // User bits are masked out before the comparison. What remains must be exactly owner read and
    // write: no group, other or execute bits.
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.contains("anna"));
    // The file keeps the login but neither token. It also holds the password in neither of the
    // JSON string forms checked here.
    for (const QByteArray& secret : {anna.toLatin1(), spare.toLatin1(), QByteArray("\"pw\""), QByteArray(":\"pw")})
        QVERIFY2(!bytes.contains(secret), bytes.constData());

    // A program started again takes the tokens up from the file alone.
    WebAccess& access = f_->phone.server.webAccess();
    // Saving now makes the file hold every current token before a second instance reads it.
    QVERIFY(access.save());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        // A separate WebAccess fed only the file must hold as many tokens as the live one and
        // redeem spare for Anna.
        WebAccess restarted;
        restarted.useFile(file, now);
        QCOMPARE(restarted.resumeCount(), access.resumeCount());
        const auto account = restarted.redeem(spare, QStringLiteral("anna"), now);
        QVERIFY(account);
        QCOMPARE(account->name, QStringLiteral("Anna"));
        // passwordIs still checks the password, exactly, with a trailing space refused, while the
        // password field itself stays empty.
        QVERIFY(account->passwordIs(QStringLiteral("pw")));
        QVERIFY(!account->passwordIs(QStringLiteral("pw ")));
        QVERIFY(account->password.isEmpty());
    }
    // Outlived tokens are not taken up (from a copy: they are dropped from
    // the file too).
    {
        const QString copy = f_->home.file(QStringLiteral("copy.json"));
        QVERIFY(QFile::copy(file, copy));
        WebAccess later;
        // One minute past kResumeMs, every token is expired and none is loaded. A copy is read
        // because loading also rewrites the file without them.
        later.useFile(copy, now + WebAccess::kResumeMs + 60000);
        QCOMPARE(later.resumeCount(), 0);
    }
    // The live server reloads from the file, and Anna's other token still resumes a session on a
    // new socket.
    access.useFile(file, now);
    WebPhone reloaded(webPort());
    QVERIFY(reloaded.greeted());
    const QString resumed = reloaded.ask(clientLogin(QStringLiteral("anna"), anna));
    QVERIFY2(resumed.startsWith(QLatin1String("<OpenCLIENT>")), qPrintable(resumed));

    // A token of the file whose account's password changed meanwhile.
    const QString again = resumeOf(resumed);
    QVERIFY(!again.isEmpty());
    // Save and reload again, so that the token again is the one that came from the file.
    QVERIFY(access.save());
    access.useFile(file, now);
    f_->run(QStringLiteral("UPDATE CLIENT SET TC_PASS = 'changed' WHERE TC_NAMECLIENT = 'Anna'"));
    QCOMPARE(reloaded.ask(clientLogin(QStringLiteral("anna"), again)), QStringLiteral("<ERROR>"));
}

void TestWebAccess::theAccountsOtherPhones()
{
    f_->addClient(QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("pw"));
    const QString ask = QStringLiteral("<ListOwnPhonesWEB>");
    WebPhone web(webPort());
    QVERIFY(web.greeted());
    // Refused on a WebSocket that has not logged in.
    QCOMPARE(web.ask(ask), QStringLiteral("<ERROR>"));

    auto annasPhone = f_->clientPhone(kLocal2, QStringLiteral("anna"), QStringLiteral("pw"));
    auto bobsPhone = f_->clientPhone(kLocal3, QStringLiteral("bob"), QStringLiteral("pw"));
    // Three phone-port sessions from different addresses: Anna's, bob's and the guest's.
    auto guestsPhone = f_->clientPhone(kLocal4, QStringLiteral("guest"), QStringLiteral("guest-secret"));
    QVERIFY(annasPhone && bobsPhone && guestsPhone);
    QVERIFY(web.ask(clientLogin(QStringLiteral("anna"), QStringLiteral("pw"))).startsWith(QLatin1String("<OpenCLIENT>")));
    // Only the account's own phones, the asking one left out.
    const QString own = web.ask(ask);
    // The list numbers entries from #1 and ends with their count. Only Anna's phone-port session
    // appears; bob's, the guest's and the asking WebSocket's own session are left out.
    QVERIFY2(own.startsWith(QLatin1String("<OwnPhonesWEB><Name#1>Anna</Name#1><IP#1>127.0.0.2</IP#1><Since#1>")),
             qPrintable(own));
    QVERIFY2(own.endsWith(QLatin1String("<Kind#1>phone</Kind#1><KilOwnPhonesWEB>1</KilOwnPhonesWEB>")), qPrintable(own));

    // Strangers who share the guest account see none of each other.
    QVERIFY(web.ask(clientLogin(QStringLiteral("Guest"), f_->phone.server.webAccess().guestToken()))
                .startsWith(QLatin1String("<OpenCLIENT>")));
    // The same socket, now the guest, sees zero entries, though the guest account has a phone-port
    // session from 127.0.0.4.
    QCOMPARE(web.ask(ask), QStringLiteral("<OwnPhonesWEB><KilOwnPhonesWEB>0</KilOwnPhonesWEB>"));

    // The phone port does not know the request: its next answer is that of
    // its next command.
    annasPhone->send(ask);
    QCOMPARE(ServerFixture::ask(*annasPhone, QStringLiteral("<GetListPersonalMSG>")),
             QStringLiteral("<CleanPersonalMSG>"));
}

void TestWebAccess::theAppsIcons()
{
    const QJsonObject manifest = getJson(webPort(), "/manifest.webmanifest");
    QStringList purposes;
    // Each icon listed in the manifest is fetched by its src path. The reply is read until the
    // server closes the connection.
    for (const QJsonValue& entry : manifest.value("icons").toArray()) {
        const QJsonObject icon = entry.toObject();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), webPort());
        QVERIFY(socket.waitForConnected(ServerFixture::kTimeoutMs));
        socket.write("GET /" + icon.value("src").toString().toLatin1() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray all;
        QVERIFY(QTest::qWaitFor([&] {
            all += socket.readAll();
            return socket.state() != QAbstractSocket::ConnectedState;
        }, ServerFixture::kTimeoutMs));
        all += socket.readAll();
        QVERIFY2(all.startsWith("HTTP/1.1 200") && all.contains("Content-Type: image/png"), all.left(200).constData());
        const QImage image = QImage::fromData(all.mid(all.indexOf("\r\n\r\n") + 4), "PNG");
        // The pixel size is taken from "sizes", the part before 'x'. For example, "192x192" gives
        // 192.
        const int size = icon.value("sizes").toString().section(QLatin1Char('x'), 0, 0).toInt();
        QCOMPARE(image.size(), QSize(size, size));
        // Maskable: the corners are background, the middle the plate.
        QCOMPARE(image.pixelColor(2, 2), QColor(0x0b, 0x5c, 0xad));
        QCOMPARE(image.pixelColor(size / 2, size / 2), QColor(Qt::white));
        purposes << icon.value("purpose").toString() + QLatin1Char(' ') + icon.value("sizes").toString();
    }
    purposes.sort();
    // Exactly four icons: both purposes at both 192 and 512 pixels.
    QCOMPARE(purposes, QStringList({"any 192x192", "any 512x512", "maskable 192x192", "maskable 512x512"}));
}

void TestWebAccess::pictureSizes_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("most");
    QTest::addColumn<int>("target");

    // The rows raise the asked width to a multiple of 160 (780 gives 800, 100 gives 160, 1200
    // gives 1280). WEBPICTURE caps the result: 5000 gives 1280, and a most of 1000 that is off the
    // step gives 1000 itself.
    QTest::newRow("390 px at two device pixels") << 780 << "1280" << 800;
    QTest::newRow("a multiple of the step") << 640 << "1280" << 640;
    QTest::newRow("a small screen") << 100 << "1280" << 160;
    QTest::newRow("near the most") << 1200 << "1280" << 1280;
    QTest::newRow("beyond the most") << 5000 << "1280" << 1280;
    QTest::newRow("a most off the step") << 1000 << "1000" << 1000;
    QTest::newRow("none asked") << 0 << "1280" << 0;
    // A WEBPICTURE that is not a number gives 0, the same as no width asked.
    QTest::newRow("WEBPICTURE not a number") << 780 << "big" << 0;
}

void TestWebAccess::pictureSizes()
{
    QFETCH(int, asked);
    QFETCH(QString, most);
    QFETCH(int, target);
    // A default Settings with only the WEBPICTURE text set, so no server is involved.
    Settings settings;
    settings.webPictureText = most;
    QCOMPARE(WebPictureTargetSize(settings.webPicture(), asked), target);
}

void TestWebAccess::picturesForTheScreen()
{
    QVERIFY(QDir().mkpath(f_->home.file(QStringLiteral("IMG"))));
    const QString path = f_->home.file(QStringLiteral("IMG/photo.jpg"));
    // A 1200 by 900 photo, wider than the expected target, so the scaling shows in the reply.
    QImage photo(1200, 900, QImage::Format_RGB32);
    photo.fill(qRgb(200, 120, 40));
    QVERIFY(photo.save(path, "JPEG", 90));
    const QString insert = QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) "
                                          "VALUES (?, ?, ?, ?, ?, ?)");
    f_->run(insert, {1, 1, 0, "M+", QStringLiteral("Меню"), QVariant()});
    // Item 2 is the picture entry under menu item 1. Its TM_PATH is the photo's path followed by
    // "\r\n".
    f_->run(insert, {2, 2, 1, "R+", QStringLiteral("Photo"), path + QStringLiteral("\r\n")});
    // Asks for item 2's detail with a screen width of 780 device pixels.
    const QString detail = QStringLiteral("<ReadMenu_Detail>2</ReadMenu_Detail><PicSize>780</PicSize>");
    const auto widthIn = [](const QByteArray& reply) {
        // Decodes the bytes between <IMG> and the last </IMG> as a JPEG and returns its width.
        const qsizetype start = reply.indexOf("<IMG>") + 5;
        return QImage::fromData(reply.mid(start, reply.lastIndexOf("</IMG>") - start), "JPEG").width();
    };

    WebPhone web(webPort());
    QVERIFY(web.greeted());
    QVERIFY(web.ask(clientLogin(QStringLiteral("anna"), QStringLiteral("pw")))
                .startsWith(QLatin1String("<OpenCLIENT>")));
    QCOMPARE(web.ask(QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    // Sent and read by hand because the reply is binary, and next() would decode it as text.
    web.socket.sendBinaryMessage(phone::codec::requestFrame(detail));
    QVERIFY(QTest::qWaitFor([&] { return web.taken < web.messages.size(); }, ServerFixture::kTimeoutMs));
    // A 780 request gives the 800 target from pictureSizes, scaled down from the photo's 1200.
    QCOMPARE(widthIn(web.messages[web.taken++]), 800);

    // The phone port keeps RIS_WIDTH and RIS_HEIGHT whatever it asks.
    auto phone = f_->clientPhone(kLocal2, QStringLiteral("anna"), QStringLiteral("pw"));
    QVERIFY(phone);
    QCOMPARE(ServerFixture::ask(*phone, QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    phone->send(detail);
    const auto reply = phone->waitForReply();
    QVERIFY(reply);
    // On the phone port the picture comes back in reply->picture at width 100, even though the
    // request asked for 780.
    QCOMPARE(QImage::fromData(reply->picture, "JPEG").width(), 100);
}

QTEST_MAIN(TestWebAccess)
#include "test_webaccess.moc"
