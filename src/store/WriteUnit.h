#pragma once
// A unit of writes that another program may be making at the same time
// (another tool, another Pelmora on the same Firebird server): every
// insert that numbers its row with the largest key plus one behind the
// sentinel row. The unit runs in a read-committed transaction that waits
// at most fb::kLockTimeoutSeconds for a row someone else holds; when it
// fails because another writer got there first, it is rolled back and run
// again from the top in a new transaction, after a short random wait.
#include "store/Firebird.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

class Runner;

struct WriteRetry {
    int tries = 8;            // runs at most, the first one included
    int budgetMs = 2000;      // no new try once this much time has passed
    int minWaitMs = 5;        // the random wait before the second try; it
    int maxWaitMs = 50;       // doubles for the third and the fourth
};

// True when `error` comes from a concurrent writer: an update conflict, a
// deadlock, a lock conflict or lock time-out, a row deleted by another
// transaction while this one waited for it, or a unique key taken by
// another insert of a largest-key-plus-one number (CHAT_NP, TZ_NUMBER,
// TT_NP) or of a sentinel row. A unique key that a real value already
// holds (an address in ACTIVCONNECT, a table name in LIST_MAINTABLE, a
// client name) is not: running again would only fail again.
bool isConcurrentWriteFailure(const fb::Error& error);

namespace detail {
void runWriteUnit(Runner& runner, const std::function<void()>& body, const WriteRetry& retry);
}

// Runs `body` on `runner` as one unit: commit what the runner holds open,
// begin (SharedWrite), body, commit. A concurrent-write failure rolls back
// and runs the unit again, at most `retry.tries` times; any other failure,
// or the last one, rolls back and is rethrown. `body` must leave nothing
// behind outside the database that a second run would double. Returns
// what the body returns.
template <typename Body>
auto runWriteUnit(Runner& runner, Body&& body, const WriteRetry& retry = {}) -> std::invoke_result_t<Body&>
{
    using Result = std::invoke_result_t<Body&>;
    if constexpr (std::is_void_v<Result>) {
        detail::runWriteUnit(runner, [&] { body(); }, retry);
    } else {
        std::optional<Result> result;
        detail::runWriteUnit(runner, [&] { result.emplace(body()); }, retry);
        return std::move(*result);
    }
}

// The same for one step inside a longer transaction of `runner`, which
// must be open and should be SharedWrite (so that a new try sees what the
// other writer committed): `body` runs under a savepoint; a concurrent-write
// failure rolls back to the savepoint and runs it again, any other failure,
// or the last, rolls back to the savepoint and is rethrown. The transaction
// stays open either way.
void runWriteStep(Runner& runner, const std::function<void()>& body, const WriteRetry& retry = {});

}  // namespace pelmora
