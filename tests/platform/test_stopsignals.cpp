// SIGINT and SIGTERM read on the event loop: each comes as one `received`,
// and the descriptor is emptied so that the next one is reported again.
#include "platform/StopSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace pelmora;

class TestStopSignals : public QObject {
    Q_OBJECT

private slots:
    void eachSignalIsReportedOnTheLoop_data();
    void eachSignalIsReportedOnTheLoop();
    void signalBeforeWatchingIsReportedOnceWatched();
};

void TestStopSignals::eachSignalIsReportedOnTheLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestStopSignals::eachSignalIsReportedOnTheLoop()
{
    QFETCH(int, signal);
    StopSignals stopSignals;
    QVERIFY(stopSignals.isOpen());
    stopSignals.watch();
    QSignalSpy received(&stopSignals, &StopSignals::received);

    // raise() sends to this thread, where the signal is blocked: without
    // the blocking the test program would end here.
    QCOMPARE(::raise(signal), 0);
    QVERIFY(received.wait());
    QCOMPARE(received.count(), 1);

    QCOMPARE(::raise(signal), 0);
    QVERIFY(received.wait());
    QCOMPARE(received.count(), 2);
}

void TestStopSignals::signalBeforeWatchingIsReportedOnceWatched()
{
    StopSignals stopSignals;
    QVERIFY(stopSignals.isOpen());
    QSignalSpy received(&stopSignals, &StopSignals::received);
    QCOMPARE(::raise(SIGTERM), 0);
    QCoreApplication::processEvents();
    QCOMPARE(received.count(), 0);

    stopSignals.watch();
    QVERIFY(received.wait());
    QCOMPARE(received.count(), 1);
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "test_stopsignals.moc"
