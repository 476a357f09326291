#pragma once
// Slows down password guessing: failed logins (the administrator's and the
// clients') are counted per address. Each failure is answered later than
// the one before; after kLockoutFailures failures the address is locked
// for a while, and every login from it is refused unchecked.
#include <QHash>
#include <QString>
#include <functional>

namespace pelmora {

class LoginThrottle {
public:
    // The reply to the first failure waits kFirstDelayMs, each further one
    // twice as long as the one before, at most kMaxDelayMs.
    static constexpr int kFirstDelayMs = 250;
    static constexpr int kMaxDelayMs = 8000;
    // The failure that locks the address, and for how long.
    static constexpr int kLockoutFailures = 10;
    static constexpr int kLockoutSeconds = 15 * 60;
    // Failures are forgotten this long after the last one (or after the
    // end of a lockout). A successful login forgets nothing: one account of
    // one's own must not reset the count of guesses at others.
    static constexpr int kForgetSeconds = 15 * 60;

    // Milliseconds on the clock every time is measured with.
    using Clock = std::function<qint64()>;
    explicit LoginThrottle(Clock clock);

    // What to do with a login from `ip` before its password is looked at.
    struct Check {
        bool locked = false;  // refuse unchecked, after kMaxDelayMs
        // Logins refused unchecked during a lockout that has just ended
        // (to be reported once); 0 otherwise.
        int refusedWhileLocked = 0;
    };
    Check check(const QString& ip);

    // One failed login from `ip`.
    struct Failure {
        int count = 0;         // failures of the address, this one included
        int delayMs = 0;       // how long its refusal waits
        bool lockoutStarted = false;
    };
    Failure fail(const QString& ip);

    // The delay of the n-th failure (n >= 1).
    static int delayOf(int failures);
    // Addresses remembered now (expired ones go as new ones come).
    int addressCount() const { return int(addresses_.size()); }

private:
    struct Address {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 lockedUntilMs = 0;  // 0: not locked
        int refusedWhileLocked = 0;
    };
    void forgetExpired(qint64 now);

    Clock clock_;
    QHash<QString, Address> addresses_;
    int pruneAt_ = 1024;
};

}  // namespace pelmora
