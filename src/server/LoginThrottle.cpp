/*
 * Counts failed logins per address in a hash keyed by the address text, timing everything with an
 * injected millisecond clock. fail records one failure, returns its count and reply delay, and
 * starts a lockout at the kLockoutFailures-th. check, called before a password is looked at,
 * reports a running lockout, ends an expired one and drops an entry idle past the forgetting time.
 * Entries of addresses that never come back are removed by fail, which prunes expired ones once
 * the hash reaches pruneAt_.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

namespace pelmora {

namespace {

constexpr qint64 kForgetMs = qint64(LoginThrottle::kForgetSeconds) * 1000;
constexpr qint64 kLockoutMs = qint64(LoginThrottle::kLockoutSeconds) * 1000;

}  // namespace

LoginThrottle::LoginThrottle(Clock clock) : clock_(std::move(clock)) {}

int LoginThrottle::delayOf(int failures)
{
    if (failures <= 0)
        return 0;
    qint64 delay = kFirstDelayMs;
    // Failure 3 doubles twice, 250 to 500 to 1000 ms; from failure 6 on the loop stops at 8000,
    // the cap, so a large count cannot overflow the delay.
    for (int n = 1; n < failures && delay < kMaxDelayMs; ++n)
        delay *= 2;
    return int(std::min<qint64>(delay, kMaxDelayMs));
}

LoginThrottle::Check LoginThrottle::check(const QString& ip)
{
    const auto found = addresses_.find(ip);
    if (found == addresses_.end())
        return {};
    Address& address = *found;
    const qint64 now = clock_();
    if (address.lockedUntilMs != 0) {
        if (now < address.lockedUntilMs) {
            // Each login arriving during the lockout is counted here, to be reported once when the
            // lockout ends.
            ++address.refusedWhileLocked;
            return {true, 0};
        }
        // The lockout is over. The count stays: a failure within the
        // forgetting time after its end locks the address again.
        const Check ended{false, address.refusedWhileLocked};
        // The forgetting time now runs from the lockout's end, and failures stay at
        // kLockoutFailures, so the next failure within it relocks at once.
        address.lastFailureMs = address.lockedUntilMs;
        address.lockedUntilMs = 0;
        address.refusedWhileLocked = 0;
        if (now - address.lastFailureMs >= kForgetMs)
            addresses_.erase(found);
        return ended;
    }
    // An unlocked entry idle for kForgetMs is dropped here, so a later failure starts from a fresh
    // count.
    if (now - address.lastFailureMs >= kForgetMs)
        addresses_.erase(found);
    return {};
}

LoginThrottle::Failure LoginThrottle::fail(const QString& ip)
{
    const qint64 now = clock_();
    if (addresses_.size() >= pruneAt_) {
        forgetExpired(now);
        // The next prune waits until the hash has doubled its pruned size, at least 1024: 1500
        // addresses left give a threshold of 3000.
        pruneAt_ = std::max<int>(1024, int(addresses_.size()) * 2);
    }
    Address& address = addresses_[ip];
    // A stale count is reset here too, since check may not have run since the last failure.
    if (address.failures > 0 && address.lockedUntilMs == 0 && now - address.lastFailureMs >= kForgetMs)
        address = Address{};
    address.failures = std::min(address.failures + 1, kLockoutFailures);
    address.lastFailureMs = now;
    Failure failure{address.failures, delayOf(address.failures), false};
    // After an ended lockout the count is still kLockoutFailures, so this condition locks again; a
    // lockout already running is not extended.
    if (address.failures >= kLockoutFailures && address.lockedUntilMs == 0) {
        address.lockedUntilMs = now + kLockoutMs;
        failure.lockoutStarted = true;
        failure.delayMs = kMaxDelayMs;
    }
    return failure;
}

void LoginThrottle::forgetExpired(qint64 now)
{
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        const Address& a = *it;
        const bool locked = a.lockedUntilMs != 0 && now < a.lockedUntilMs;
        // Expiry is measured from the later of the last failure and the lockout's end.
        if (!locked && now - std::max(a.lastFailureMs, a.lockedUntilMs) >= kForgetMs)
            it = addresses_.erase(it);
        else
            ++it;
    }
}

}  // namespace pelmora
