// The event listener on both ways to a database: the embedded engine, and
// a private Firebird server reached through the remote client (whose
// cancelled and released requests call back with length 0). One request is
// outstanding at a time: an idle database brings no callback at all, each
// batch of notifications one new request, every posted event is counted
// once (in a storm of 10,000 too), and the callbacks stop when the events
// stop.
#include "AttachedThread.h"
#include "PrivateFirebirdServer.h"

#include "store/DataModule.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>

#include <atomic>
#include <memory>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kA = QStringLiteral("EV_A");
const QString kB = QStringLiteral("EV_B");

// Another attachment that commits `count` transactions, each posting EV_A
// `posts` times and every tenth also EV_B once, on a thread of its own.
class Poster : public test::AttachedThread {
public:
    Poster(QString database, QString password, int count, int posts = 1)
        : AttachedThread(std::move(database), std::move(password)), count_(count), posts_(posts)
    {
    }
    std::atomic_int committed{0};
    std::atomic_bool stop{false};

protected:
    void work(fb::Attachment& attachment) override
    {
        const QString postA = QStringLiteral("POST_EVENT 'EV_A'; ").repeated(posts_);
        for (int i = 1; i <= count_ && !stop; ++i) {
            fb::Transaction transaction(attachment);
            transaction.execute(QStringLiteral("EXECUTE BLOCK AS BEGIN ") + postA +
                                (i % 10 == 0 ? QStringLiteral("POST_EVENT 'EV_B'; END") : QStringLiteral("END")));
            transaction.commit();
            ++committed;
        }
    }

private:
    int count_;
    int posts_;
};

}  // namespace

class TestEventListener : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void idleDatabaseCostsNothing_data() { providers(); }
    void idleDatabaseCostsNothing();
    void batchesAreCountedOnce_data();
    void batchesAreCountedOnce();
    void registeringAgainWhileEventsArrive_data() { providers(); }
    void registeringAgainWhileEventsArrive();
    void lostServerEndsTheRequest();

private:
    void providers();
    // The database on the server or embedded, created on first use.
    QString database(bool remote);
    void listen(EventListener& listener, bool remote);

    QTemporaryDir folder_;
    std::unique_ptr<PrivateFirebirdServer> server_;
    QString serverWhy_;
    fb::Attachment attachment_;
    QString password_ = QStringLiteral("masterkey");
    QHash<QString, bool> created_;
};

void TestEventListener::initTestCase()
{
    QVERIFY(fb::clientAvailable());
    serverWhy_ = privateServerUnavailable();
    if (!serverWhy_.isEmpty())
        return;
    server_ = std::make_unique<PrivateFirebirdServer>();
    serverWhy_ = server_->start();
    if (!serverWhy_.isEmpty() && runningInCi())
        QFAIL(qPrintable(serverWhy_));
}

void TestEventListener::cleanupTestCase() { server_.reset(); }

void TestEventListener::providers()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("embedded") << false;
    QTest::newRow("server") << true;
}

QString TestEventListener::database(bool remote)
{
    const QString name = remote ? server_->hostPortPath(QStringLiteral("EVENTS.FDB"))
                                : folder_.filePath(QStringLiteral("EVENTS.FDB"));
    if (!created_.value(name)) {
        fb::Attachment creating;
        creating.create(name, QStringLiteral("SYSDBA"), password_);
        creating.detach();
        created_[name] = true;
    }
    return name;
}

void TestEventListener::init()
{
    if (QTest::currentDataTag() && QByteArray(QTest::currentDataTag()).startsWith("server")) {
        if (!server_ || !serverWhy_.isEmpty()) {
            const QString why = serverWhy_.isEmpty() ? QStringLiteral("no private server") : serverWhy_;
            if (runningInCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(QStringLiteral("The server mode cannot be tried here: ") + why));
        }
        password_ = server_->password();
    } else {
        password_ = QStringLiteral("masterkey");
    }
}

void TestEventListener::cleanup()
{
    try {
        attachment_.detach();
    } catch (const fb::Error&) {
        // the server went away under it
    }
}

// Registers EV_A and EV_B and waits until the first callback (the one that
// only sets the counts) has been answered with the next request.
void TestEventListener::listen(EventListener& listener, bool remote)
{
    attachment_.attach(database(remote), QStringLiteral("SYSDBA"), password_);
    listener.setEvents({kA, kB});
    const quint64 before = listener.requestsQueued();
    listener.registerEvents(attachment_);
    QVERIFY(listener.registered());
    QTRY_COMPARE(listener.requestsQueued(), before + 2);
}

void TestEventListener::idleDatabaseCostsNothing()
{
    QFETCH(bool, remote);
    EventListener listener;
    QSignalSpy alerts(&listener, &EventListener::eventAlert);
    listen(listener, remote);
    if (QTest::currentTestFailed())
        return;
    // The first callback, and on the server the length-0 one that the
    // release of that ended request brings.
    QTRY_COMPARE(listener.callbacksReceived(), quint64(remote ? 2 : 1));
    const quint64 requests = listener.requestsQueued();
    QTest::qWait(3000);
    QCOMPARE(listener.callbacksReceived(), quint64(remote ? 2 : 1));
    QCOMPARE(listener.requestsQueued(), requests);
    QCOMPARE(alerts.count(), 0);
    QVERIFY(listener.registered());
}

void TestEventListener::batchesAreCountedOnce_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("commits");
    QTest::addColumn<int>("posts");  // EV_A posted by each commit
    QTest::newRow("embedded, 200 commits") << false << 200 << 1;
    QTest::newRow("server, 200 commits") << true << 200 << 1;
    // A storm of 10,000 events: 2,000 commits of five each.
    QTest::newRow("embedded, storm") << false << 2000 << 5;
    QTest::newRow("server, storm") << true << 2000 << 5;
}

void TestEventListener::batchesAreCountedOnce()
{
    QFETCH(bool, remote);
    QFETCH(int, commits);
    QFETCH(int, posts);
    EventListener listener;
    QHash<QString, int> signalCount;
    QHash<QString, qint64> delivered;
    connect(&listener, &EventListener::eventAlert, this, [&](const QString& name, int count) {
        ++signalCount[name];
        delivered[name] += count;
    });
    listen(listener, remote);
    if (QTest::currentTestFailed())
        return;
    const quint64 requestsBefore = listener.requestsQueued();
    const quint64 callbacksBefore = listener.callbacksReceived();

    Poster poster(database(remote), password_, commits, posts);
    QElapsedTimer clock;
    clock.start();
    poster.start();
    QVERIFY(QTest::qWaitFor([&] { return poster.isFinished(); }, 240000));
    QVERIFY2(poster.error.isEmpty(), qPrintable(poster.error));
    const qint64 postingMs = clock.elapsed();
    const qint64 events = qint64(commits) * posts;
    QTRY_COMPARE(delivered.value(kA), events);
    QTRY_COMPARE(delivered.value(kB), qint64(commits / 10));
    QCOMPARE(listener.postedCount(kA), quint64(events));
    QCOMPARE(listener.postedCount(kB), quint64(commits / 10));

    // One new request for each batch delivered, one signal per name and
    // batch; on the server each release brings one more (dropped) callback,
    // the last of them a moment after the last batch.
    const quint64 requests = listener.requestsQueued() - requestsBefore;
    QVERIFY(requests >= 1 && requests <= quint64(commits));
    QVERIFY(quint64(signalCount.value(kA)) <= requests);
    QTRY_COMPARE(listener.callbacksReceived() - callbacksBefore, remote ? 2 * requests : requests);
    const quint64 callbacks = listener.callbacksReceived() - callbacksBefore;
    qInfo("%lld events in %d commits (%lld ms) came in %llu batches, %llu callbacks", events, commits, postingMs,
          requests, callbacks);

    // Quiet again: nothing more.
    QTest::qWait(1500);
    QCOMPARE(listener.requestsQueued() - requestsBefore, requests);
    QCOMPARE(listener.callbacksReceived() - callbacksBefore, callbacks);
}

void TestEventListener::registeringAgainWhileEventsArrive()
{
    QFETCH(bool, remote);
    EventListener listener;
    qint64 delivered = 0;
    connect(&listener, &EventListener::eventAlert, this, [&](const QString& name, int count) {
        if (name == kA)
            delivered += count;
    });
    listen(listener, remote);
    if (QTest::currentTestFailed())
        return;

    Poster poster(database(remote), password_, 1000000);
    poster.start();
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(30);
        if (i % 2)
            listener.unregisterEvents();
        listener.registerEvents(attachment_);
    }
    // Listeners made and dropped while the events fly, each on an
    // attachment of its own: the remote client hands the slot of a request
    // that has fired to the next one queued on the same attachment, so two
    // owners of requests on one attachment can cancel each other's.
    for (int i = 0; i < 5; ++i) {
        fb::Attachment own;
        own.attach(database(remote), QStringLiteral("SYSDBA"), password_);
        auto other = std::make_unique<EventListener>();
        other->setEvents({kA});
        other->registerEvents(own);
        QTest::qWait(20);
        other.reset();
        own.detach();
    }
    poster.stop = true;
    QVERIFY(QTest::qWaitFor([&] { return poster.isFinished(); }, 60000));
    QVERIFY2(poster.error.isEmpty(), qPrintable(poster.error));
    QVERIFY(poster.committed > 0);

    // Whatever was in flight has settled: one request is outstanding, so an
    // idle second costs nothing and the next commit arrives once.
    QTest::qWait(1000);
    const quint64 requests = listener.requestsQueued();
    const quint64 callbacks = listener.callbacksReceived();
    QTest::qWait(1500);
    QCOMPARE(listener.requestsQueued(), requests);
    QCOMPARE(listener.callbacksReceived(), callbacks);

    delivered = 0;
    Poster one(database(remote), password_, 1);
    one.start();
    QVERIFY(QTest::qWaitFor([&] { return one.isFinished(); }, 30000));
    QTRY_COMPARE(delivered, qint64(1));
    QCOMPARE(listener.requestsQueued(), requests + 1);
    QCOMPARE(listener.callbacksReceived(), callbacks + (remote ? 2 : 1));
}

void TestEventListener::lostServerEndsTheRequest()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    QVERIFY2(server_ && serverWhy_.isEmpty(), qPrintable(serverWhy_));
    password_ = server_->password();
    EventListener listener;
    listen(listener, true);
    if (QTest::currentTestFailed())
        return;
    // The client cancels the outstanding request with a length-0 callback
    // when the connection dies: the listener lets it go and queues nothing.
    server_->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!listener.registered(), 15000);
    const quint64 requests = listener.requestsQueued();
    QTest::qWait(1000);
    QCOMPARE(listener.requestsQueued(), requests);
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_MAIN(TestEventListener)
#include "test_eventlistener.moc"
