#pragma once
// The process-wide Firebird client, for the parts of the store that talk to
// the OO API directly (the event listener).
#include "store/Firebird.h"

namespace Firebird {
class IMaster;
class IStatus;
class IUtil;
}  // namespace Firebird

namespace pelmora::fb::detail {

// The master interface; throws Error when the client library is unusable.
Firebird::IMaster* master();
// The error a failed status describes: the server's text, SQLSTATE, code.
Error errorFrom(Firebird::IStatus* status);
// The client's utilities (dates, times, parameter blocks).
Firebird::IUtil* util();

}  // namespace pelmora::fb::detail
