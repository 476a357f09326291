/*
 * Drives simulated phones from a thread of its own against a phone server and gathers latency,
 * error and CPU figures. runBrowsing moves a Driver to a new QThread and waits in a local event
 * loop until the driver signals finished. Driver::run first sets up every phone one after another
 * with blocking calls, then sends one request per phone. Each reply enters onReply, which records
 * the latency and sends that phone's next request, so a phone never has more than one request in
 * flight. One timer ends the measured period, a second one kDrainMs later forces finish, and
 * finish sorts the latencies that the percentile helpers read.
 */
#include "BrowsingLoad.h"

#include "PhoneClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelmora::bench {

namespace {

// Time left for replies to requests sent before the end of the loop.
constexpr int kDrainMs = 10000;

// Returns -1 when the clock cannot be read; callers treat a negative start as "not measured" and
// leave the result's CPU field at -1.
double cpuSeconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return -1;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QHostAddress nthAddress(const QHostAddress& first, int n)
{
    quint32 address = first.toIPv4Address();
    for (int i = 0; i < n; ++i) {
        do
            ++address;
        while ((address & 0xFF) == 0 || (address & 0xFF) == 255);
    }
    return QHostAddress(address);
}

// One simulated phone. Each is heap-allocated and owned by Driver::phones_, so its address stays
// fixed while the vector grows, and the reply lambda can hold a raw pointer to it.
struct Phone {
    std::unique_ptr<phone::PhoneClient> client;
    int index = 0;
    // Index into the four request kinds; a new phone begins with the root list.
    int step = List;
    // Rounds completed. It moves the phone to another group and another item each round, and for
    // picture phones it selects the next file.
    int cycle = 0;
    bool pictures = false;  // asks only for picture details
    // Set on each send and cleared by the first reply; onReply ignores any reply that arrives
    // while it is false.
    bool waiting = false;
    // Restarted just before every send, so its elapsed time at the reply is that request's
    // latency.
    QElapsedTimer sent;
};

class Driver : public QObject {
    Q_OBJECT
public:
    explicit Driver(const BrowsingSettings& settings) : settings_(settings) {}
    // Written only on the driver's thread; runBrowsing reads it only after that thread has ended.
    BrowsingResult result;

signals:
    void finished();

public slots:
    // Setup happens before the CPU clocks and the loop timer start, so logins and table opening
    // are not measured. result.phones counts only the browsing phones; picture phones never add to
    // ready.
    void run()
    {
        result.phones = settings_.phones;
        for (int i = 0; i < settings_.phones + settings_.picturePhones; ++i)
            open(i);
        running_ = true;
        // run executes on the driver's thread, so this is the phones' thread clock.
        const clockid_t phonesClock = currentThreadCpuClock();
        const double serverStart = settings_.serverClock ? cpuSeconds(*settings_.serverClock) : -1;
        const double phonesStart = cpuSeconds(phonesClock);
        loop_.start();
        for (auto& phone : phones_)
            send(*phone);
        // Ends the measured period. After this point replies still lower outstanding_ but are no
        // longer recorded, and no phone sends again. If nothing is in flight, the pass finishes at
        // once.
        QTimer::singleShot(qRound(settings_.seconds * 1000), this, [this, phonesClock, serverStart, phonesStart] {
            running_ = false;
            result.seconds = loop_.nsecsElapsed() / 1e9;
            if (serverStart >= 0)
                result.serverCpuSeconds = cpuSeconds(*settings_.serverClock) - serverStart;
            if (phonesStart >= 0)
                result.phonesCpuSeconds = cpuSeconds(phonesClock) - phonesStart;
            if (outstanding_ == 0)
                finish();
        });
        // Cap on the wait for late replies: finish runs even if some requests never got an answer.
        QTimer::singleShot(qRound(settings_.seconds * 1000) + kDrainMs, this, [this] { finish(); });
    }

private:
    // Every step blocks on the client's helpers. On any failure the function returns and the Phone
    // is destroyed, so that phone takes no part in the loop and is not counted as ready.
    void open(int index)
    {
        auto phone = std::make_unique<Phone>();
        phone->index = index;
        phone->pictures = index >= settings_.phones;
        phone->client = std::make_unique<phone::PhoneClient>();
        phone::PhoneClient& client = *phone->client;
        client.setLocalAddress(nthAddress(settings_.firstAddress, index));
        client.setWebSocketPath(settings_.webSocketPath);
        // Phones are spread over several servers round robin; for example, index 5 with two ports
        // uses ports[1].
        const quint16 port =
            settings_.ports.isEmpty() ? settings_.port : settings_.ports[index % settings_.ports.size()];
        if (!client.connectTo(QStringLiteral("127.0.0.1"), port) || !client.waitForLoginRequest())
            return;
        client.loginClient(settings_.login, settings_.password, 240, 320);
        const auto login = client.waitForReply();
        // With checkReplies off, as against the echo server, any reply counts as a successful
        // login and table opening.
        if (!login || (settings_.checkReplies && !login->text.startsWith(QLatin1String("<OpenCLIENT>"))))
            return;
        client.send(QStringLiteral("<OpenTableClient>") + settings_.table + QStringLiteral("</OpenTableClient>"));
        const auto opened = client.waitForReply();
        if (!opened || (settings_.checkReplies && opened->text != QLatin1String("<OpenTableClient_Ok>")))
            return;
        if (!phone->pictures)
            ++result.ready;
        Phone* raw = phone.get();
        // raw stays valid until the driver is deleted, because phones_ is never shrunk.
        connect(&client, &phone::PhoneClient::replyReceived, this,
                [this, raw](const phone::Reply& reply) { onReply(*raw, reply); });
        connect(&client, &phone::PhoneClient::disconnected, this, [this] {
            // Only disconnects during the measured period count; the disconnects started by finish
            // come after running_ is false.
            if (running_)
                ++result.closedByServer;
        });
        phones_.push_back(std::move(phone));
    }

    // Position of group `group` in the generated table: the root is at 1 and each group is
    // followed by its items. With 100 items per group, group 0 is at 2 and group 1 is at 103.
    int groupPosition(int group) const { return 2 + group * (settings_.itemsPerGroup + 1); }

    void send(Phone& phone)
    {
        // Phones start in different groups and move one group on each round. With 99 groups, phone
        // 5 in round 2 uses group 7.
        const int group = (phone.index + phone.cycle) % settings_.groups;
        QString markup;
        if (phone.pictures) {
            // A different file each time, shared by no other phone.
            const int n = settings_.pictureOffset + (phone.index - settings_.phones) +
                phone.cycle * settings_.picturePhones;
            markup = QStringLiteral("<ReadMenu_Detail>%1</ReadMenu_Detail>")
                         .arg(settings_.firstPictureItem + n % settings_.pictureItems);
            phone.waiting = true;
            ++outstanding_;
            phone.sent.start();
            phone.client->send(markup);
            return;
        }
        // -1 selects the table-list request for every reply, whatever the step.
        switch (settings_.tablesOnly ? -1 : phone.step) {
        case -1:
            markup = QStringLiteral("<ReadListDostupTable>");
            break;
        case List:
            markup = QStringLiteral("<ReadMenu>");
            break;
        case Next:
            markup = QStringLiteral("<ReadMenu_Next>%1</ReadMenu_Next>").arg(groupPosition(group));
            break;
        case Detail:
            // The item inside the group rotates with the round: group position 103, round 250 and
            // 100 items give 103 + 1 + 50 = 154.
            markup = QStringLiteral("<ReadMenu_Detail>%1</ReadMenu_Detail>")
                         .arg(groupPosition(group) + 1 + phone.cycle % settings_.itemsPerGroup);
            break;
        // Reached only by Back, the last of the four kinds.
        default:
            markup = QStringLiteral("<ReadMenu_Back>");
            break;
        }
        phone.waiting = true;
        ++outstanding_;
        phone.sent.start();
        phone.client->send(markup);
    }

    // In the tables-only mix the reply must match exactly, including this table's name; otherwise
    // the check depends on the kind of request that was sent.
    bool expected(int step, const phone::Reply& reply) const
    {
        if (settings_.tablesOnly)
            return reply.text == QStringLiteral("<#1>") + settings_.table + QStringLiteral("</#1><ReadListDostupTable_Ok>"
                                                                                           "<KilTable>1</KilTable>");
        switch (step) {
        case List:
            return reply.kind == phone::Reply::Kind::MenuList;
        case Next:
            return reply.text == QLatin1String("<ReadMenu_Next_Ok>");
        case Detail:
            return reply.kind == phone::Reply::Kind::ItemDetail;
        default:
            return reply.text == QLatin1String("<ReadMenu_Back_Ok>");
        }
    }

    void onReply(Phone& phone, const phone::Reply& reply)
    {
        phone.client->takeReplies();  // the queue of the blocking helpers
        // Replies with no request in flight are dropped without touching outstanding_ or the
        // results.
        if (!phone.waiting)
            return;
        const qint64 latency = phone.sent.nsecsElapsed();
        phone.waiting = false;
        --outstanding_;
        if (phone.pictures) {
            // Picture phones never advance `step`; each answered picture starts the next round and
            // the next file.
            if (running_) {
                result.pictureLatenciesNs.push_back(latency);
                if (settings_.checkReplies &&
                    (reply.kind != phone::Reply::Kind::ItemDetail || reply.picture.isEmpty()))
                    ++result.wrongAnswers;
                ++phone.cycle;
                send(phone);
            } else if (outstanding_ == 0) {
                finish();
            }
            return;
        }
        if (running_) {
            result.latenciesNs[phone.step].push_back(latency);
            if (settings_.checkReplies && !expected(phone.step, reply))
                ++result.wrongAnswers;
        }
        // In the tables-only mix, step stays at List, so the latencies land in the list slot and
        // the round advances on every reply.
        if (!settings_.tablesOnly)
            phone.step = (phone.step + 1) % kRequestKinds;
        // A round ends when the step wraps back to List, that is, after the Back reply.
        if (phone.step == List)
            ++phone.cycle;
        if (running_)
            send(phone);
        else if (outstanding_ == 0)
            finish();
    }

    // Idempotent: the end timer, the drain timer and the last late reply may each call it.
    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        running_ = false;
        // The phones go with the driver, after its thread has ended: this
        // may run inside a phone's own reply signal, which must not delete
        // the phone under it.
        for (auto& phone : phones_)
            phone->client->disconnectFromServer();
        // BrowsingResult's percentile helpers rely on this sorted order.
        for (auto& latencies : result.latenciesNs)
            std::sort(latencies.begin(), latencies.end());
        std::sort(result.pictureLatenciesNs.begin(), result.pictureLatenciesNs.end());
        emit finished();
    }

    BrowsingSettings settings_;
    std::vector<std::unique_ptr<Phone>> phones_;
    QElapsedTimer loop_;
    bool running_ = false;
    bool finished_ = false;
    int outstanding_ = 0;
};

// Nearest rank on a sorted vector, returned in milliseconds. rank = ceil(fraction × size), clamped
// to 1..size. With 200 values, 0.99 gives rank 198, which is element 197; a fraction of 0 gives
// the smallest value; an empty vector gives 0.
double percentile(const std::vector<qint64>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<size_t>(std::ceil(fraction * double(sorted.size())));
    return double(sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1]) / 1e6;
}

}  // namespace

// Counts only browsing requests answered during the measured period; picture requests are left
// out.
qint64 BrowsingResult::requests() const
{
    qint64 total = 0;
    for (const auto& latencies : latenciesNs)
        total += qint64(latencies.size());
    return total;
}

double BrowsingResult::latencyMs(int kind, double fraction) const
{
    return percentile(latenciesNs[kind], fraction);
}

// Merges all four kinds into one sorted vector so the percentile covers every request.
double BrowsingResult::latencyMs(double fraction) const
{
    std::vector<qint64> all;
    for (const auto& latencies : latenciesNs)
        all.insert(all.end(), latencies.begin(), latencies.end());
    std::sort(all.begin(), all.end());
    return percentile(all, fraction);
}

double BrowsingResult::pictureLatencyMs(double fraction) const
{
    return percentile(pictureLatenciesNs, fraction);
}

// Returns -1 when the CPU time was not measured or no request was answered, to avoid a division by
// zero.
double BrowsingResult::serverCpuPerRequestUs() const
{
    return serverCpuSeconds < 0 || requests() == 0 ? -1 : serverCpuSeconds * 1e6 / double(requests());
}

double BrowsingResult::phonesCpuPerRequestUs() const
{
    return phonesCpuSeconds < 0 || requests() == 0 ? -1 : phonesCpuSeconds * 1e6 / double(requests());
}

// CLOCK_THREAD_CPUTIME_ID always refers to whichever thread reads it. The id from
// pthread_getcpuclockid names this thread, so the driver's thread can read the server thread's CPU
// time.
clockid_t currentThreadCpuClock()
{
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

BrowsingResult runBrowsing(const BrowsingSettings& settings)
{
    QThread thread;
    // Created without a parent so it can move to the thread; it is deleted here only after the
    // thread has ended, which is what finish relies on.
    auto* driver = new Driver(settings);
    driver->moveToThread(&thread);
    QEventLoop wait;
    // finished is emitted on the driver's thread; the queued connection makes quit run in this
    // thread's loop.
    QObject::connect(driver, &Driver::finished, &wait, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(&thread, &QThread::started, driver, &Driver::run);
    thread.start();
    wait.exec();  // the server, when it lives on this thread, keeps answering
    // The thread is stopped and joined before result is copied, so nothing writes the result while
    // it is read.
    thread.quit();
    thread.wait();
    BrowsingResult result = driver->result;
    delete driver;
    return result;
}

}  // namespace pelmora::bench

#include "BrowsingLoad.moc"
