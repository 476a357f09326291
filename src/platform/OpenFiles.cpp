/*
 * Reads the RLIMIT_NOFILE soft limit with getrlimit and, when asked, lifts it to the hard limit
 * with setrlimit. Both functions give 0 when the limit cannot be read, and LONG_MAX when it is
 * unlimited or beyond long.
 */
#include "platform/OpenFiles.h"

#include <climits>
#include <sys/resource.h>

namespace pelmora {

namespace {

long asLong(rlim_t value)
{
    return value == RLIM_INFINITY || value > static_cast<rlim_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(value);
}

}  // namespace

long raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return asLong(limit.rlim_cur);
}

long openFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return asLong(limit.rlim_cur);
}

}  // namespace pelmora
