// The keeper of the dial-up connection on the supervision tick: it dials
// once when the computer is offline, never when it is online or its state
// is unknown, never while a dialer still runs, and reports every start and
// outcome in the chosen language.
#include "platform/InternetLink.h"
#include "server/InternetKeeper.h"
#include "store/Settings.h"
#include "store/WorkReport.h"

#include "ServerFixture.h"

#include <QtTest>

using namespace pelmora;

namespace {

// A dial-up that cannot happen here: a state to report and a record of the
// dialers started; a test ends a dialer with finish().
class FakeLink : public InternetLink {
public:
    State state() override { return current; }
    // A non-empty startError fails the start with that text and records nothing. Otherwise the
    // request is kept and the dialer counts as running until finish().
    bool startDialer(const DialRequest& request, QString* error) override
    {
        if (!startError.isEmpty()) {
            *error = startError;
            return false;
        }
        requests.append(request);
        running = true;
        return true;
    }
    bool dialerRunning() const override { return running; }
    // running is cleared before the signal goes out, so a keeper reacting to it already sees no
    // dialer.
    void finish(int status, bool crashed = false, const QString& output = QString())
    {
        running = false;
        emit dialerFinished(status, crashed, output);
    }

    // Offline by default, so a keeper that is asked to dial does so on its first tick.
    State current = State::Offline;
    QString startError;
    bool running = false;
    QList<DialRequest> requests;
};

// Sets LC_ALL while it lives and puts the earlier value back. qgetenv gives an empty array when
// LC_ALL was unset, so it comes back set but empty.
class Locale {
public:
    explicit Locale(const QByteArray& name) : previous_(qgetenv("LC_ALL")) { qputenv("LC_ALL", name); }
    ~Locale() { qputenv("LC_ALL", previous_); }

private:
    QByteArray previous_;
};

// A line matches only when it ends with ']' and then the whole text, which skips the bracketed
// prefix.
bool hasLine(const WorkReport& report, const QString& text)
{
    for (const QString& line : report.lines()) {
        if (line.endsWith(QLatin1Char(']') + text))
            return true;
    }
    return false;
}

// A keeper asked to keep the connection "modem" open, its computer offline.
struct Dialing {
    Dialing()
    {
        settings.autoOpen = true;
        settings.inetName = QStringLiteral("modem");
    }
    FakeLink link;
    Settings settings;
    WorkReport report;
    // Declared last, so link, settings and report are already built when the keeper takes them.
    InternetKeeper keeper{link, settings, report};
};

}  // namespace

class TestInternetKeeper : public QObject {
    Q_OBJECT
private slots:
    void dialsOnlyWhenOfflineAndAsked_data();
    void dialsOnlyWhenOfflineAndAsked();
    void oneDialerAtATime();
    void passwordOnlyWhenAsked();
    void uncheckingStopsAtNextTick();
    void outcomesReported_data();
    void outcomesReported();
    void supervisionTickRunsTheKeeper();
};

void TestInternetKeeper::dialsOnlyWhenOfflineAndAsked_data()
{
    QTest::addColumn<bool>("autoOpen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("dials");
    // Only the last row has autoOpen, a name and Offline together, and only it dials.
    const int offline = int(InternetLink::State::Offline);
    QTest::newRow("off") << false << "modem" << offline << 0;
    QTest::newRow("no name") << true << "" << offline << 0;
    QTest::newRow("online") << true << "modem" << int(InternetLink::State::Online) << 0;
    QTest::newRow("unknown") << true << "modem" << int(InternetLink::State::Unknown) << 0;
    QTest::newRow("offline") << true << "modem" << offline << 1;
}

void TestInternetKeeper::dialsOnlyWhenOfflineAndAsked()
{
    QFETCH(bool, autoOpen);
    QFETCH(QString, name);
    QFETCH(int, state);
    QFETCH(int, dials);
    Dialing d;
    // The structured binding names the four members in the order they are declared.
    auto& [link, settings, report, keeper] = d;
    link.current = InternetLink::State(state);
    settings.autoOpen = autoOpen;
    settings.inetName = name;

    keeper.tick();
    QCOMPARE(link.requests.size(), dials);
    // Each dial writes one report line, so no dial means an empty report.
    QCOMPARE(report.lines().size(), dials);
    if (dials) {
        QCOMPARE(link.requests.first().connection, name);
        QVERIFY(hasLine(report, InternetKeeper::dialingText(name)));
    }
}

void TestInternetKeeper::oneDialerAtATime()
{
    Dialing d;
    auto& [link, settings, report, keeper] = d;

    keeper.tick();
    keeper.tick();  // still offline, the first dialer still runs
    QCOMPARE(link.requests.size(), 1);
    // A finished dialer, whatever its status, lets the keeper dial again on the next offline tick.
    link.finish(3);
    keeper.tick();  // offline after the dialer ended: dial again
    QCOMPARE(link.requests.size(), 2);
}

void TestInternetKeeper::passwordOnlyWhenAsked()
{
    Dialing d;
    auto& [link, settings, report, keeper] = d;
    settings.inetLogin = QStringLiteral("user");
    settings.inetPass = QStringLiteral("s3cret");

    // The first dial runs with openLoginAndPass unset, the second after it is set.
    keeper.tick();
    link.finish(1);
    settings.openLoginAndPass = true;
    keeper.tick();
    QCOMPARE(link.requests.size(), 2);
    // Without openLoginAndPass the request carries no password, even though one is stored.
    QVERIFY(!link.requests[0].withSecret);
    QVERIFY(link.requests[0].password.isEmpty());
    QVERIFY(link.requests[1].withSecret);
    QCOMPARE(link.requests[1].password, QStringLiteral("s3cret"));
    // The password never reaches the report.
    for (const QString& line : report.lines())
        QVERIFY(!line.contains(QStringLiteral("s3cret")));
}

void TestInternetKeeper::uncheckingStopsAtNextTick()
{
    Dialing d;
    auto& [link, settings, report, keeper] = d;
    keeper.tick();
    link.finish(1);
    settings.autoOpen = false;  // as the check box does, nothing saved
    keeper.tick();
    // Only the first tick dialed; the cleared flag held off the second.
    QCOMPARE(link.requests.size(), 1);
}

void TestInternetKeeper::outcomesReported_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QString>("startError");
    QTest::addColumn<QString>("expected");
    // C.UTF-8 gives the English texts, ru_RU.UTF-8 the Russian ones.
    const QByteArray en = "C.UTF-8";
    const QByteArray ru = "ru_RU.UTF-8";
    QTest::newRow("up") << en << 0 << false << ""
                        << " The dial-up tool brought the connection [modem] up (exit status 0)";
    QTest::newRow("up ru") << ru << 0 << false << ""
                           << " Программа соединения подключила [modem] (код завершения 0)";
    QTest::newRow("failed") << en << 4 << false << ""
                            << " The dial-up tool could not bring the connection [modem] up (exit status 4): "
                               "Error: no such connection";
    QTest::newRow("failed ru") << ru << 4 << false << ""
                               << " Программа соединения не смогла подключить [modem] (код завершения 4): "
                                  "Error: no such connection";
    QTest::newRow("crashed") << en << 0 << true << ""
                             << " The dial-up tool could not bring the connection [modem] up (exit status "
                                "crashed): Error: no such connection";
    // With a start error no dialer runs, so the failure text is the report's second line.
    QTest::newRow("not started") << en << 0 << false << "nmcli: No such file or directory"
                                 << " The dial-up tool for the connection [modem] could not be started: "
                                    "nmcli: No such file or directory";
    QTest::newRow("not started ru") << ru << 0 << false << "nmcli: No such file or directory"
                                    << " Не удалось запустить программу соединения [modem]: "
                                       "nmcli: No such file or directory";
}

void TestInternetKeeper::outcomesReported()
{
    QFETCH(QByteArray, locale);
    QFETCH(int, status);
    QFETCH(bool, crashed);
    QFETCH(QString, startError);
    QFETCH(QString, expected);
    // The locale is set before the keeper is built and stays until the test ends.
    Locale language(locale);
    Dialing d;
    auto& [link, settings, report, keeper] = d;
    link.startError = startError;

    keeper.tick();
    if (startError.isEmpty()) {
        QVERIFY(hasLine(report, InternetKeeper::dialingText(QStringLiteral("modem"))));
        link.finish(status, crashed, QStringLiteral("Error: no such connection"));
    }
    // Two lines either way: dialing and outcome, or the two lines written when the start failed.
    QCOMPARE(report.lines().size(), 2);
    QVERIFY2(report.lines().last().endsWith(QLatin1Char(']') + expected), qPrintable(report.lines().last()));
}

// The tick of the phone server's supervision (console and headless alike)
// runs the keeper, whether or not the server listens.
void TestInternetKeeper::supervisionTickRunsTheKeeper()
{
    // Calls the supervision timer slot directly, with no listening server. The keeper dials once
    // while offline and not again once online.
    test::ServerFixture f;
    FakeLink link;
    f.state.settings.autoOpen = true;
    f.state.settings.inetName = QStringLiteral("modem");
    InternetKeeper keeper(link, f.state.settings, f.state.report);
    // Without this call the supervision tick has no keeper to run.
    f.phone.control.setInternetKeeper(&keeper);
    f.phone.control.Timer1Timer();
    QCOMPARE(link.requests.size(), 1);
    link.finish(0);
    link.current = InternetLink::State::Online;
    f.phone.control.Timer1Timer();
    QCOMPARE(link.requests.size(), 1);
}

QTEST_GUILESS_MAIN(TestInternetKeeper)
#include "test_internet_keeper.moc"
