#pragma once
// What the running program counts for GET /metrics: one set of counters
// for the process, counted into with one line where a thing happens, and
// written out in Prometheus' text format. The counters that another thread
// adds to (the picture workers, the backup thread, the database's event
// thread) are atomic; the commands are counted on the event loop only.
#include <QByteArray>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <atomic>
#include <limits>
#include <utility>

namespace pelmora {

// Prometheus' text format (version 0.0.4): each family's HELP and TYPE
// lines, then its samples.
class PrometheusText {
public:
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
    using Label = std::pair<const char*, QString>;

    // Starts a family; `type` is "counter" or "gauge".
    void family(const char* name, const char* type, const char* help);
    void sample(const char* name, double value);
    void sample(const char* name, const Label& label, double value);
    const QByteArray& text() const { return out_; }

    // A label value as the format quotes it: backslash, double quote and
    // line feed escaped.
    static QByteArray escapeLabel(const QString& value);
    // A sample value: whole numbers as such, NaN and infinities by name.
    static QByteArray number(double value);

private:
    QByteArray out_;
};

// A Prometheus histogram of durations in seconds, on fixed buckets; may
// be observed on any thread.
class SecondsHistogram {
public:
    void observe(double seconds);
    // The family `name` (its _bucket, _sum and _count samples).
    void write(PrometheusText& out, const char* name, const char* help) const;

    static constexpr int kBuckets = 12;
    // The buckets' upper bounds as the "le" label writes them.
    static const char* const kBounds[kBuckets];

private:
    std::atomic<quint64> counts_[kBuckets] = {};  // each bucket's own, not cumulative
    std::atomic<quint64> count_{0};
    std::atomic<double> sum_{0};
};

class Metrics {
public:
    // The process's own set.
    static Metrics& process();

    enum Login { LoginOk, LoginRefused, LoginThrottled, kLoginResults };
    std::atomic<quint64> logins[kLoginResults] = {};
    // Bytes of the phones' messages as the status bar counts them.
    std::atomic<quint64> bytesIn{0};
    std::atomic<quint64> bytesOut{0};
    std::atomic<quint64> writeUnits{0};
    std::atomic<quint64> writeRetries{0};
    std::atomic<quint64> picturesMade{0};
    std::atomic<quint64> picturesFromCache{0};
    std::atomic<quint64> reportLines{0};
    std::atomic<quint64> messagesPushed{0};
    std::atomic<quint64> backupsOk{0};
    std::atomic<quint64> backupsFailed{0};
    // Unix time in seconds; 0 while none.
    std::atomic<double> lastBackupSeconds{0};
    // How long the database's last check took; NaN until one answered.
    std::atomic<double> databaseCheckSeconds{std::numeric_limits<double>::quiet_NaN()};
    // From a new message's event notification to its push to the phones.
    SecondsHistogram pushLag;
    // Unix time in seconds of the process's start (this set's making).
    const double startSeconds;

    // A phone's command by its tag's name; on the event loop only.
    void countCommand(const QString& name) { ++commands_[name]; }
    const QMap<QString, quint64>& commands() const { return commands_; }

    // Every family of this set; the caller adds what it computes at the
    // scrape (sessions and the like).
    void write(PrometheusText& out) const;

private:
    Metrics();
    QMap<QString, quint64> commands_;
};

}  // namespace pelmora
