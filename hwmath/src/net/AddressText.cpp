#include "net/AddressText.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "net/NumericAddress.h"
#include "net/Shortage.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

// The index of the interface named `name`, or 0 with the errno value that
// says why. As if_nametoindex, but its errno survives: glibc's may hold
// ENOENT from a file it tried after the socket failed.
std::uint32_t InterfaceIndex(const std::string& name, int& error) {
    ifreq request{};
    if (name.size() >= sizeof request.ifr_name) {
        error = ENODEV;
        return 0;
    }
    std::memcpy(request.ifr_name, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return 0;
    }
    const int result = ioctl(fd, SIOCGIFINDEX, &request);
    error = result == 0 ? 0 : errno;
    close(fd);
    return result == 0 ? static_cast<std::uint32_t>(request.ifr_ifindex) : 0;
}

// The interface that a zone names, by name first (a name may be all
// digits), else by number; 0 for none, with the name look-up's errno value.
std::uint32_t ZoneIndex(std::string_view zone, int& error) {
    std::uint32_t index = InterfaceIndex(std::string(zone), error);
    if (index == 0) {
        std::uint32_t number = 0;
        const auto [end, parsed] = std::from_chars(zone.data(), zone.data() + zone.size(), number);
        if (parsed == std::errc() && end == zone.data() + zone.size()) {
            index = number;
        }
    }
    return index;
}

}  // namespace

Resolution ParseIPv6(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string address(text.substr(0, percent));
    std::array<std::uint8_t, 16> bytes{};
    if (address.find(':') == std::string::npos ||
        inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) {
        return {};
    }
    if (percent == std::string_view::npos) {
        return {Resolution::Status::Found, IPv6(bytes), {}, 0};
    }
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty()) {
        return {};
    }
    int error = 0;
    const std::uint32_t index = ZoneIndex(zone, error);
    if (index == 0) {
        if (IsResourceShortage(error)) {
            return {Resolution::Status::OutOfResources, {}, {}, error};
        }
        return {};
    }
    return {Resolution::Status::Found, IPv6(bytes, index), std::string(zone), 0};
}

Resolution Locate(std::string_view text, NetPlatform& platform, bool v4Only) {
    // The C functions would stop at a NUL and check a shorter text.
    if (text.find('\0') != std::string_view::npos) {
        return {};
    }
    const std::uint32_t v4 = ParseNumericAddress(text);
    if (v4 != kNoAddress) {
        return {Resolution::Status::Found, v4, {}, 0};
    }
    // No name holds a colon: IPv6 text never reaches the resolver.
    if (!v4Only && text.find(':') != std::string_view::npos) {
        return ParseIPv6(text);
    }
    try {
        // The resolver reads C text: the call's own copy, with its NUL.
        Resolution resolved = platform.Resolve(std::string(text), v4Only);
        if (resolved.status == Resolution::Status::Found && !resolved.address.v6 &&
            resolved.address.V4() == kNoAddress) {
            return {};
        }
        return resolved;
    } catch (const std::bad_alloc&) {
        return {Resolution::Status::OutOfResources, {}, {}, ENOMEM};
    }
}

}  // namespace Morvek::Vantra::Hardware::detail
