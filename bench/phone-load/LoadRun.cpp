/*
 * Drives one load pass of many client sockets on a single event loop. Pass::run() calls
 * connectAll, logInAll, requestAll and disconnectAll in that order. Each phase moves phones into a
 * stage and sends their frames, then waitWhileAny runs the loop until no phone is left in that
 * stage. Socket signals feed read(), which hands each complete reply to answer(), and closed();
 * both move phones through setStage, which keeps counts_ per stage, and call progress_ so the
 * waiting loop can end early. lastEventNs_ marks the last event that counted, so each phase's time
 * ends at its last answer rather than at the end of the wait.
 */
#include "LoadRun.h"

#include "Codec.h"
#include "FrameReader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace pelmora::bench {

using phone::FrameReader;
using phone::Reply;

namespace {

// How long each phase waits for its stage to empty; the request phase gets this on top of its S
// seconds.
constexpr int kPhaseTimeoutMs = 60000;
// Sent in the login frame as EkranW and EkranH.
constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;

// Count is not a stage; it only sizes counts_.
enum class Stage { Connecting, Ready, LoggingIn, LoggedIn, Requesting, Done, Closing, Closed, Count };

struct Phone {
    explicit Phone(QHostAddress from) : address(std::move(from)) {}
    QHostAddress address;
    QTcpSocket socket;
    FrameReader reader;
    Stage stage = Stage::Connecting;
    // When the last command was sent, used for that round trip's latency.
    qint64 sentNs = 0;
};

class Pass {
public:
    explicit Pass(const LoadSettings& settings);
    PassResult run();

private:
    void connectAll();
    void logInAll();
    void requestAll();
    void disconnectAll();

    void read(Phone& phone);
    void answer(Phone& phone, const Reply& reply);
    void closed(Phone& phone);
    void sendCommand(Phone& phone);
    void setStage(Phone& phone, Stage stage);
    int count(Stage stage) const { return counts_[static_cast<size_t>(stage)]; }
    // Runs the event loop until no phone is left in stage; false on timeout.
    bool waitWhileAny(Stage stage, int timeoutMs = kPhaseTimeoutMs);
    qint64 nowNs() const { return clock_.nsecsElapsed(); }
    static double seconds(qint64 ns) { return double(ns) / 1e9; }

    const LoadSettings& settings_;
    const QByteArray loginFrame_;
    const QByteArray commandFrame_;
    std::vector<std::unique_ptr<Phone>> phones_;
    // Phones per stage. connectAll fills it with the phone total and setStage keeps it in step, so
    // from then on the counts sum to the phone count.
    std::array<int, static_cast<size_t>(Stage::Count)> counts_{};
    // Set only while waitWhileAny runs; read() and closed() call it after each change.
    std::function<void()> progress_;
    QElapsedTimer clock_;
    qint64 lastEventNs_ = 0;
    qint64 deadlineNs_ = 0;
    PassResult result_;
};

QByteArray loginMarkup(const LoadSettings& s)
{
    return phone::codec::requestFrame(QStringLiteral("<LoginCLIENT>%1</LoginCLIENT><PassCLIENT>%2</PassCLIENT>"
                                                     "<EkranW>%3</EkranW><EkranH>%4</EkranH>")
                                          .arg(s.login, s.password)
                                          .arg(kScreenWidth)
                                          .arg(kScreenHeight));
}

Pass::Pass(const LoadSettings& settings)
    : settings_(settings),
      loginFrame_(loginMarkup(settings)),
      commandFrame_(phone::codec::requestFrame(settings.command))
{
    result_.phones = settings.phones;
    QHostAddress address = settings.firstAddress;
    // The first phone uses firstAddress as given; each later one takes the next address after the
    // previous one that does not end in 0 or 255.
    for (int i = 0; i < settings.phones; ++i) {
        if (i > 0)
            address = nthAddress(address, 1);
        phones_.push_back(std::make_unique<Phone>(address));
    }
}

void Pass::setStage(Phone& phone, Stage stage)
{
    --counts_[static_cast<size_t>(phone.stage)];
    ++counts_[static_cast<size_t>(stage)];
    phone.stage = stage;
}

bool Pass::waitWhileAny(Stage stage, int timeoutMs)
{
    if (count(stage) == 0)
        return true;
    QEventLoop loop;
    progress_ = [&] {
        if (count(stage) == 0)
            loop.quit();
    };
    // The loop also ends on this timeout, which leaves phones still in the stage and makes the
    // result false.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    progress_ = nullptr;
    return count(stage) == 0;
}

void Pass::connectAll()
{
    counts_[static_cast<size_t>(Stage::Connecting)] = int(phones_.size());
    const qint64 start = nowNs();
    lastEventNs_ = start;
    for (const auto& p : phones_) {
        Phone& phone = *p;
        QObject::connect(&phone.socket, &QTcpSocket::readyRead, [this, &phone] { read(phone); });
        QObject::connect(&phone.socket, &QTcpSocket::stateChanged, [this, &phone](QAbstractSocket::SocketState s) {
            if (s == QAbstractSocket::UnconnectedState)
                closed(phone);
        });
        // A phone that cannot bind its own address counts as a connect failure and never connects.
        if (!phone.socket.bind(phone.address)) {
            closed(phone);
            continue;
        }
        phone.socket.connectToHost(settings_.host, settings_.port);
    }
    waitWhileAny(Stage::Connecting);
    for (const auto& p : phones_) {
        // Phones still without a login request at the timeout are aborted. Later phases only take
        // Ready and LoggedIn phones, so these take no further part.
        if (p->stage == Stage::Connecting)
            p->socket.abort();
    }
    // Measured from the first connect to the last login request seen, not to the end of the wait.
    result_.connectSeconds = seconds(lastEventNs_ - start);
}

void Pass::logInAll()
{
    const qint64 start = nowNs();
    lastEventNs_ = start;
    for (const auto& p : phones_) {
        if (p->stage == Stage::Ready) {
            setStage(*p, Stage::LoggingIn);
            p->socket.write(loginFrame_);
            // flush hands the frame to the socket at once rather than on a later event-loop turn.
            p->socket.flush();
        }
    }
    waitWhileAny(Stage::LoggingIn);
    result_.loginsRefused += count(Stage::LoggingIn);  // no answer in time
    result_.loginSeconds = seconds(lastEventNs_ - start);
}

void Pass::requestAll()
{
    const qint64 start = nowNs();
    lastEventNs_ = start;
    // A phone gets no further commands once an answer arrives at or past this deadline.
    deadlineNs_ = start + qint64(settings_.seconds * 1e9);
    for (const auto& p : phones_) {
        if (p->stage == Stage::LoggedIn) {
            setStage(*p, Stage::Requesting);
            sendCommand(*p);
        }
    }
    // Each phone has only one command in flight at a time; the extra phase timeout leaves room for
    // the last answers after S seconds.
    waitWhileAny(Stage::Requesting, int(settings_.seconds * 1000) + kPhaseTimeoutMs);
    result_.requestSeconds = seconds(lastEventNs_ - start);
}

void Pass::disconnectAll()
{
    for (const auto& p : phones_) {
        // Done phones and any still stuck in earlier stages are closed too; closed() counts
        // nothing for Closing.
        if (p->stage != Stage::Closed) {
            setStage(*p, Stage::Closing);
            p->socket.disconnectFromHost();
        }
    }
    waitWhileAny(Stage::Closing);
    // Sockets that did not close before the timeout are dropped at once.
    for (const auto& p : phones_)
        p->socket.abort();
}

void Pass::sendCommand(Phone& phone)
{
    phone.sentNs = nowNs();
    phone.socket.write(commandFrame_);
    phone.socket.flush();
}

void Pass::read(Phone& phone)
{
    phone.reader.append(phone.socket.readAll());
    // One read may carry several replies, or none if a frame is still incomplete.
    while (const auto reply = phone.reader.next())
        answer(phone, *reply);
    if (progress_)
        progress_();
}

void Pass::answer(Phone& phone, const Reply& reply)
{
    // Pushed messages are counted in any stage and never taken as an answer.
    if (reply.isPushed()) {
        ++result_.pushed;
        return;
    }
    const qint64 now = nowNs();
    const bool error = reply.text == QLatin1String("<ERROR>");
    switch (phone.stage) {
    case Stage::Connecting:
        // Any other frame that arrives before the login request is ignored.
        if (reply.text == QLatin1String("<LoginPass>")) {
            ++result_.connected;
            lastEventNs_ = now;
            setStage(phone, Stage::Ready);
        }
        break;
    case Stage::LoggingIn:
        lastEventNs_ = now;
        if (error) {
            ++result_.loginsRefused;
            setStage(phone, Stage::Done);
        } else {
            ++result_.loggedIn;
            setStage(phone, Stage::LoggedIn);
        }
        break;
    case Stage::Requesting:
        lastEventNs_ = now;
        // An "<ERROR>" answer still counts as a round trip, and its latency is kept.
        result_.latenciesNs.push_back(now - phone.sentNs);
        ++result_.roundTrips;
        if (error)
            ++result_.errorAnswers;
        if (now < deadlineNs_)
            sendCommand(phone);
        else
            setStage(phone, Stage::Done);
        break;
    // Ready, LoggedIn, Done and Closing phones ignore answers.
    default:
        break;
    }
}

void Pass::closed(Phone& phone)
{
    switch (phone.stage) {
    // A repeated close report for a phone that is already Closed changes nothing.
    case Stage::Closed:
        return;
    case Stage::Connecting:
        ++result_.connectFailures;
        break;
    case Stage::LoggingIn:
        // A close during login counts both as a refused login and as a close by the server.
        ++result_.loginsRefused;
        ++result_.closedByServer;
        break;
    case Stage::Closing:
        break;
    default:
        ++result_.closedByServer;
        break;
    }
    setStage(phone, Stage::Closed);
    if (progress_)
        progress_();
}

PassResult Pass::run()
{
    clock_.start();
    connectAll();
    logInAll();
    requestAll();
    disconnectAll();
    // Sorted once here; latencyMs relies on the order.
    std::sort(result_.latenciesNs.begin(), result_.latenciesNs.end());
    return result_;
}

}  // namespace

double PassResult::latencyMs(double fraction) const
{
    if (latenciesNs.empty())
        return 0;
    // Uses the nearest rank. With 10 latencies, 0.99 gives rank ceil(9.9) = 10, so index 9, and
    // 0.5 gives rank 5, so index 4. A fraction of 0 is clamped to rank 1, the smallest latency.
    const auto rank = static_cast<size_t>(std::ceil(fraction * double(latenciesNs.size())));
    const size_t index = std::clamp<size_t>(rank, 1, latenciesNs.size()) - 1;
    return double(latenciesNs[index]) / 1e6;
}

PassResult runPass(const LoadSettings& settings)
{
    return Pass(settings).run();
}

QHostAddress nthAddress(const QHostAddress& first, int n)
{
    quint32 address = first.toIPv4Address();
    while (n > 0) {
        ++address;
        const quint32 last = address & 0xFF;
        if (last != 0 && last != 0xFF)
            --n;
    }
    return QHostAddress(address);
}

}  // namespace pelmora::bench
