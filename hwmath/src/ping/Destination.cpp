#include "ping/Destination.h"

#include <array>
#include <bit>

#include "net/AddressText.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr std::uint32_t kLoopback =
    std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{127, 0, 0, 1});

}  // namespace

Resolution FindDestination(std::string_view address, Platform& platform, bool v4Only) {
    Resolution found = Locate(address, platform, v4Only);
    // Linux delivers 0.0.0.0 to this host, which answers from 127.0.0.1.
    if (found.status == Resolution::Status::Found && !found.address.v6 && found.address.V4() == 0) {
        found.address = kLoopback;
    }
    return found;
}

}  // namespace Morvek::Vantra::Hardware::detail
