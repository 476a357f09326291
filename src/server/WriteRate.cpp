/*
 * Brings a session's bucket up to date, then spends one write from it, or refuses when less than
 * one is left; refusal reports come at most once per kReportMs, the next one carrying the count
 * skipped.
 */
#include "server/WriteRate.h"

#include <algorithm>

namespace pelmora {

bool WriteRate::take(WriteBucket& bucket, qint64 nowMs) const
{
    if (!limited())
        return true;
    if (!bucket.used) {
        bucket.used = true;
        bucket.tokens = burst_;
    } else {
        // A clock set back fills nothing.
        const qint64 elapsed = std::max<qint64>(nowMs - bucket.filledAtMs, 0);
        // With perSecond 2, burst 5 and 1.5 tokens, 750 ms later this gives 1.5 + 1.5 = 3 tokens,
        // never above 5.
        bucket.tokens = std::min<double>(burst_, bucket.tokens + double(elapsed) * perSecond_ / 1000.0);
    }
    bucket.filledAtMs = nowMs;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

bool WriteRate::reportRefusal(WriteBucket& bucket, qint64 nowMs, int& more)
{
    // A first refusal, a clock set back or one kReportMs gone since the last report is reported.
    if (bucket.reportedAtMs != 0 && nowMs >= bucket.reportedAtMs && nowMs - bucket.reportedAtMs < kReportMs) {
        ++bucket.unreported;
        return false;
    }
    bucket.reportedAtMs = nowMs;
    more = bucket.unreported;
    bucket.unreported = 0;
    return true;
}

}  // namespace pelmora
