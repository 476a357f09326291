/*
 * Collects the process's counters and writes them as Prometheus text. PrometheusText appends HELP
 * and TYPE lines per family() call and one line per sample() to a byte buffer that text() returns.
 * SecondsHistogram keeps per-bucket atomic counts plus a total and sum, and turns them into
 * cumulative bucket samples when written. Metrics::process() hands out one shared Metrics whose
 * write() emits every family in a fixed order.
 */
#include "platform/Metrics.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelmora {

void PrometheusText::family(const char* name, const char* type, const char* help)
{
    // Samples of a family must follow its family() call before the next family starts, as the
    // format groups them.
    out_ += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out_ += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}

void PrometheusText::sample(const char* name, double value)
{
    out_ += QByteArray(name) + ' ' + number(value) + '\n';
}

void PrometheusText::sample(const char* name, const Label& label, double value)
{
    // For example, name x, label {"result", "ok"} and value 3 give the line x{result="ok"} 3.
    out_ += QByteArray(name) + '{' + label.first + "=\"" + escapeLabel(label.second) + "\"} " + number(value) +
            '\n';
}

QByteArray PrometheusText::escapeLabel(const QString& value)
{
    QByteArray escaped;
    // Works on UTF-8 bytes. Every byte of a multi-byte character is 0x80 or above, so only the
    // ASCII backslash, quote and line feed change; a"b becomes a\"b.
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray PrometheusText::number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Whole values under 1e15 print as integers, so 3.0 gives 3. Others use 17 significant digits,
    // enough to read back the same double: 0.1 gives 0.10000000000000001.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(static_cast<qint64>(value));
    return QByteArray::number(value, 'g', 17);
}

// Kept as text so the le label shows exactly these strings; observe() parses them with strtod at
// each call.
const char* const SecondsHistogram::kBounds[kBuckets] = {"0.001", "0.0025", "0.005", "0.01", "0.025", "0.05",
                                                         "0.1",   "0.25",   "0.5",   "1",    "2.5",   "5"};

void SecondsHistogram::observe(double seconds)
{
    // The bucket is the first whose bound is not below seconds: 0.003 passes 0.001 and 0.0025 and
    // lands in 0.005. Above 5 no bucket is raised, only count_ and sum_, which the +Inf sample
    // shows.
    int bucket = 0;
    while (bucket < kBuckets && seconds > std::strtod(kBounds[bucket], nullptr))
        ++bucket;
    if (bucket < kBuckets)
        ++counts_[bucket];
    ++count_;
    // compare_exchange_weak reloads sum when another thread added in between, so the loop retries
    // with the fresh value and no addition is lost.
    double sum = sum_.load();
    while (!sum_.compare_exchange_weak(sum, sum + seconds)) {
    }
}

void SecondsHistogram::write(PrometheusText& out, const char* name, const char* help) const
{
    const QByteArray family(name);
    out.family(name, "histogram", help);
    const QByteArray bucketName = family + "_bucket";
    // Buckets are stored alone and summed here into the running totals the format wants: counts 2,
    // 0, 1 are written as 2, 2, 3.
    quint64 cumulative = 0;
    for (int i = 0; i < kBuckets; ++i) {
        cumulative += counts_[i].load();
        out.sample(bucketName.constData(), {"le", QString::fromLatin1(kBounds[i])}, double(cumulative));
    }
    // Read after the buckets: never fewer than they hold.
    const double count = double(std::max(count_.load(), cumulative));
    out.sample(bucketName.constData(), {"le", QStringLiteral("+Inf")}, count);
    out.sample((family + "_sum").constData(), sum_.load());
    out.sample((family + "_count").constData(), count);
}

Metrics& Metrics::process()
{
    // Built on the first call with thread-safe initialization, so startSeconds is the time of that
    // first call.
    static Metrics metrics;
    return metrics;
}

Metrics::Metrics() : startSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0) {}

void Metrics::write(PrometheusText& out) const
{
    // Each counter is loaded on its own, so while other threads count, the output is not one
    // instant's picture.
    const auto value = [](const std::atomic<quint64>& counter) { return static_cast<double>(counter.load()); };
    out.family("pelmora_logins_total", "counter", "Logins of phones by their result.");
    out.sample("pelmora_logins_total", {"result", QStringLiteral("ok")}, value(logins[LoginOk]));
    out.sample("pelmora_logins_total", {"result", QStringLiteral("refused")}, value(logins[LoginRefused]));
    out.sample("pelmora_logins_total", {"result", QStringLiteral("throttled")}, value(logins[LoginThrottled]));

    out.family("pelmora_commands_total", "counter", "Phones' commands run, by command.");
    // QMap iterates in key order, so commands come out sorted by name.
    for (auto it = commands_.cbegin(); it != commands_.cend(); ++it)
        out.sample("pelmora_commands_total", {"command", it.key()}, static_cast<double>(it.value()));

    out.family("pelmora_received_bytes_total", "counter", "Bytes of the phones' messages received.");
    out.sample("pelmora_received_bytes_total", value(bytesIn));
    out.family("pelmora_sent_bytes_total", "counter", "Bytes of replies and pictures sent to phones.");
    out.sample("pelmora_sent_bytes_total", value(bytesOut));

    out.family("pelmora_write_units_total", "counter", "Write transactions run.");
    out.sample("pelmora_write_units_total", value(writeUnits));
    out.family("pelmora_write_retries_total", "counter", "Writes tried again after meeting another writer.");
    out.sample("pelmora_write_retries_total", value(writeRetries));

    out.family("pelmora_database_check_duration_seconds", "gauge",
               "How long the database's last check took to answer.");
    out.sample("pelmora_database_check_duration_seconds", databaseCheckSeconds.load());

    out.family("pelmora_pictures_made_total", "counter", "Pictures scaled and encoded for phones.");
    out.sample("pelmora_pictures_made_total", value(picturesMade));
    out.family("pelmora_pictures_cached_total", "counter", "Pictures sent from the cache of made ones.");
    out.sample("pelmora_pictures_cached_total", value(picturesFromCache));

    out.family("pelmora_pushed_messages_total", "counter", "Messages pushed to logged-in phones.");
    out.sample("pelmora_pushed_messages_total", value(messagesPushed));
    pushLag.write(out, "pelmora_push_lag_seconds",
                  "From a new message's database event arriving to its push to the phones' connections.");
    out.family("pelmora_report_lines_total", "counter", "Lines written to the work report.");
    out.sample("pelmora_report_lines_total", value(reportLines));

    out.family("pelmora_backups_total", "counter", "Backups of the database by their result.");
    out.sample("pelmora_backups_total", {"result", QStringLiteral("ok")}, value(backupsOk));
    out.sample("pelmora_backups_total", {"result", QStringLiteral("failed")}, value(backupsFailed));
    out.family("pelmora_backup_last_success_timestamp_seconds", "gauge",
               "Unix time of the last backup that succeeded; 0 while none did.");
    out.sample("pelmora_backup_last_success_timestamp_seconds", lastBackupSeconds.load());

    out.family("pelmora_process_start_time_seconds", "gauge", "Unix time the process started.");
    out.sample("pelmora_process_start_time_seconds", startSeconds);
}

}  // namespace pelmora
