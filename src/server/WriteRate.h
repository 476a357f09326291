#pragma once
// How fast one session may write messages and comments: a bucket per
// session that holds at most `burst` writes and fills at `perSecond`. A
// write takes one from it; an empty bucket refuses the write.
#include <QtGlobal>

namespace pelmora {

// One session's bucket, emptied when its slot is taken.
struct WriteBucket {
    bool used = false;      // false: full, as a new session's is
    double tokens = 0;
    qint64 filledAtMs = 0;  // when `tokens` was last brought up to date
    // Refusals are reported at most once a second, with a count.
    qint64 reportedAtMs = 0;
    int unreported = 0;
};

class WriteRate {
public:
    static constexpr qint64 kReportMs = 1000;

    // perSecond 0: no limit.
    void set(int perSecond, int burst)
    {
        perSecond_ = perSecond;
        burst_ = burst;
    }
    bool limited() const { return perSecond_ > 0; }
    int perSecond() const { return perSecond_; }
    int burst() const { return burst_; }

    // Takes one write from the bucket at `nowMs`; false when it is empty.
    bool take(WriteBucket& bucket, qint64 nowMs) const;
    // True when a refusal at `nowMs` is to be reported; `more` is then the
    // number of refusals left unreported since the last report.
    static bool reportRefusal(WriteBucket& bucket, qint64 nowMs, int& more);

private:
    int perSecond_ = 0;
    int burst_ = 0;
};

}  // namespace pelmora
