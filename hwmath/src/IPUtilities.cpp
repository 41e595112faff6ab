#include <hwmath/IPUtilities.h>

#include <new>
#include <string>

#include "ping/Ping.h"

namespace Morvek::Vantra::Hardware {

bool IPUtilities::Ping(std::string_view address) {
    return detail::IsReachableAnswer(CheckReachability(address));
}

IPUtilities::PingOutcome IPUtilities::CheckReachability(std::string_view address) {
    try {
        // The text is already 8-bit; the copy belongs to this call and ends
        // with the NUL that the C functions need.
        return detail::Ping(std::string(address));
    } catch (const std::bad_alloc&) {
        // Out of memory for the copy, as for the socket: no answer, and no
        // exception, which the flag's callers do not expect.
        return PingOutcome::NoReply;
    }
}

}  // namespace Morvek::Vantra::Hardware
