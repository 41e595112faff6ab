#include "ping/Destination.h"

#include <array>
#include <bit>
#include <new>
#include <string>

#include "ping/NumericAddress.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr std::uint32_t kLoopback =
    std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{127, 0, 0, 1});

Resolution Resolve(std::string_view address, Platform& platform) {
    try {
        // The resolver reads C text: the call's own copy, with its NUL.
        return platform.Resolve(std::string(address));
    } catch (const std::bad_alloc&) {
        return {Resolution::Status::OutOfResources, 0};
    }
}

}  // namespace

Resolution FindDestination(std::string_view address, Platform& platform) {
    // The C functions would stop at a NUL and check a shorter text.
    if (address.find('\0') != std::string_view::npos) {
        return {};
    }
    std::uint32_t destination = ParseNumericAddress(address);
    if (destination == kNoAddress) {
        const Resolution resolved = Resolve(address, platform);
        if (resolved.status != Resolution::Status::Found || resolved.address == kNoAddress) {
            return {resolved.status == Resolution::Status::Found ? Resolution::Status::NotFound
                                                                 : resolved.status,
                    0};
        }
        destination = resolved.address;
    }
    // Linux delivers 0.0.0.0 to this host, which answers from 127.0.0.1.
    return {Resolution::Status::Found, destination == 0 ? kLoopback : destination};
}

}  // namespace Morvek::Vantra::Hardware::detail
