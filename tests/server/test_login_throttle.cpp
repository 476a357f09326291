// Password guessing: the throttle's numbers on a clock the test moves, and
// guessing phones over real sockets against a real database: refusals,
// report lines with the login and never the password, the lockout of the
// address and what other addresses meanwhile get.
#include "ServerFixture.h"

#include "server/LoginThrottle.h"

#include <QElapsedTimer>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kGuesser = QStringLiteral("127.0.0.7");
const QString kOther = QStringLiteral("127.0.0.8");

constexpr qint64 kMinute = 60 * 1000;

// A delay as the event loop's timers keep it: within 5 %.
constexpr qint64 atLeast(qint64 delayMs)
{
    return delayMs * 95 / 100;
}

QString wrongAdmin(int n)
{
    return QStringLiteral("<LoginADMIN>admin</LoginADMIN><PassADMIN>guess-%1</PassADMIN>").arg(n);
}

}  // namespace

class TestLoginThrottle : public QObject {
    Q_OBJECT

private slots:
    void delaysGrowThenTheAddressIsLocked();
    void aLockoutEndsAndFailuresAreForgotten();
    void aRefusalWaitsAndHoldsThePhone();
    void guessingPhonesAreLockedOut();
};

void TestLoginThrottle::delaysGrowThenTheAddressIsLocked()
{
    qint64 now = 1000;
    LoginThrottle throttle([&now] { return now; });
    const QList<int> delays{250, 500, 1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000};
    for (int n = 1; n <= delays.size(); ++n) {
        QVERIFY(!throttle.check(kGuesser).locked);
        const LoginThrottle::Failure failure = throttle.fail(kGuesser);
        QCOMPARE(failure.count, n);
        QCOMPARE(failure.delayMs, delays[n - 1]);
        QCOMPARE(failure.lockoutStarted, n == LoginThrottle::kLockoutFailures);
        now += 1000;
    }
    // Locked for 15 minutes; another address is not.
    QVERIFY(throttle.check(kGuesser).locked);
    now += 14 * kMinute;
    QVERIFY(throttle.check(kGuesser).locked);
    QVERIFY(!throttle.check(kOther).locked);
    QCOMPARE(throttle.fail(kOther).delayMs, 250);
}

void TestLoginThrottle::aLockoutEndsAndFailuresAreForgotten()
{
    qint64 now = 0;
    LoginThrottle throttle([&now] { return now; });
    for (int n = 0; n < LoginThrottle::kLockoutFailures; ++n)
        throttle.fail(kGuesser);
    QVERIFY(throttle.check(kGuesser).locked);
    QVERIFY(throttle.check(kGuesser).locked);

    // The end of the lockout tells how many logins it refused.
    now += 15 * kMinute;
    const LoginThrottle::Check ended = throttle.check(kGuesser);
    QVERIFY(!ended.locked);
    QCOMPARE(ended.refusedWhileLocked, 2);
    // A failure soon after locks again at once ...
    const LoginThrottle::Failure again = throttle.fail(kGuesser);
    QVERIFY(again.lockoutStarted);
    QCOMPARE(again.delayMs, LoginThrottle::kMaxDelayMs);
    // ... and 15 quiet minutes after the lockout, the count starts afresh.
    now += 30 * kMinute;
    QCOMPARE(throttle.check(kGuesser).refusedWhileLocked, 0);
    QCOMPARE(throttle.fail(kGuesser).delayMs, 250);
    now += 15 * kMinute;
    QVERIFY(!throttle.check(kGuesser).locked);
    QCOMPARE(throttle.fail(kGuesser).count, 1);
    // Many addresses failing once each are forgotten in time.
    for (int i = 0; i < 5000; ++i)
        throttle.fail(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
    now += 16 * kMinute;
    throttle.fail(QStringLiteral("10.1.0.0"));
    for (int i = 0; i < 5000; ++i)
        throttle.fail(QStringLiteral("10.2.%1.%2").arg(i / 256).arg(i % 256));
    QVERIFY2(throttle.addressCount() <= 5002, qPrintable(QString::number(throttle.addressCount())));
}

// The refusal waits, the guessing phone's next command waits behind it,
// and another phone is served meanwhile.
void TestLoginThrottle::aRefusalWaitsAndHoldsThePhone()
{
    ServerFixture f;
    QVERIFY(f.start());
    auto guesser = f.connectPhone(kGuesser);
    QVERIFY(guesser);
    QElapsedTimer clock;
    clock.start();
    guesser->send(wrongAdmin(1));
    const auto first = guesser->waitForReply();
    QVERIFY(first);
    QCOMPARE(first->text, QStringLiteral("<ERROR>"));
    QVERIFY2(clock.elapsed() >= atLeast(250), qPrintable(QString::number(clock.elapsed())));

    // The second failure waits 500 ms, the right login sent right after it
    // is read only then; another phone logs in meanwhile.
    clock.restart();
    guesser->send(wrongAdmin(2));
    guesser->loginAdmin(QStringLiteral("admin"), kAdminPass);
    QTRY_VERIFY(f.reported(QStringLiteral("] 127.0.0.7 Failed login of the mobile administrator [admin]: failure 2")));
    auto other = f.adminPhone(kOther);
    QVERIFY(other);
    const qint64 otherServed = clock.elapsed();
    const auto refused = guesser->waitForReply();
    const qint64 refusedAt = clock.elapsed();
    const auto opened = guesser->waitForReply();
    QVERIFY(refused && opened);
    QCOMPARE(refused->text, QStringLiteral("<ERROR>"));
    QCOMPARE(opened->text, QStringLiteral("<OpenADMIN>"));
    QVERIFY2(refusedAt >= atLeast(500), qPrintable(QString::number(refusedAt)));
    QVERIFY2(otherServed < refusedAt, qPrintable(QStringLiteral("%1 %2").arg(otherServed).arg(refusedAt)));
}

void TestLoginThrottle::guessingPhonesAreLockedOut()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());

    // Ten guesses, each on a new connection once the server has counted the
    // one before: reconnecting saves the guesser no wait.
    for (int n = 1; n <= LoginThrottle::kLockoutFailures; ++n) {
        auto guesser = f.connectPhone(kGuesser);
        QVERIFY(guesser);
        guesser->send(wrongAdmin(n));
        QTRY_VERIFY(f.reported(
            QStringLiteral("] 127.0.0.7 Failed login of the mobile administrator [admin]: failure %1 from").arg(n)));
    }
    // One line per failure with the address and the login, never the
    // password, and one when the lockout starts.
    int failures = 0;
    for (const QString& line : f.state.report.lines()) {
        QVERIFY2(!line.contains(QLatin1String("guess-")), qPrintable(line));
        failures += line.contains(QLatin1String("] 127.0.0.7 Failed login of the mobile administrator [admin]: failure "))
                        ? 1
                        : 0;
    }
    QCOMPARE(failures, LoginThrottle::kLockoutFailures);
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.7 Failed login of the mobile administrator [admin]: failure 3 from "
                                      "this address, answered after 1000 ms")));
    QVERIFY(f.reported(
        QStringLiteral("] 127.0.0.7 Logins from this address are refused for 15 minutes after 10 failed logins")));

    // The right password is refused now from that address, after the
    // longest wait; a client's login too; other addresses log in.
    auto locked = f.connectPhone(kGuesser);
    QVERIFY(locked);
    QElapsedTimer clock;
    clock.start();
    locked->loginAdmin(QStringLiteral("admin"), kAdminPass);
    locked->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 240, 320);
    for (int n = 0; n < 2; ++n) {
        const auto reply = locked->waitForReply(3 * LoginThrottle::kMaxDelayMs);
        QVERIFY(reply);
        QCOMPARE(reply->text, QStringLiteral("<ERROR>"));
    }
    QVERIFY2(clock.elapsed() >= atLeast(2 * LoginThrottle::kMaxDelayMs), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(f.adminPhone(kOther));
    QVERIFY(f.clientPhone(QStringLiteral("127.0.0.9"), QStringLiteral("al"), QStringLiteral("pw")));
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 1);

    // A wrong client login counts too, with its login in the line.
    auto other = f.connectPhone(QStringLiteral("127.0.0.10"));
    QVERIFY(other);
    other->loginClient(QString(300, QLatin1Char('x')), QStringLiteral("secret-pw"), 240, 320);
    QCOMPARE(ServerFixture::replyText(*other), QStringLiteral("<ERROR>"));
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.10 Failed login of a client [") + QString(100, QLatin1Char('x')) +
                       QStringLiteral("\u2026 [cut: 300 characters]]: failure 1 from this address, answered after 250 ms")));

    // Fifteen minutes later the address logs in again, at once.
    f.clockOffset += 15 * 60 + 1;
    QVERIFY(f.adminPhone(kGuesser));
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.7 2 logins were refused while the address was locked")));
}

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "test_login_throttle.moc"
