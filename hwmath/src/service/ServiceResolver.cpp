#include "service/ServiceResolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "ping/Resolver.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

bool IsResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

}  // namespace

Located ResolveFirstAddress(const std::string& name) {
    try {
        const Resolution found = ResolveFirst(name, false);
        if (found.status == Resolution::Status::OutOfResources) {
            return {Located::Status::OutOfResources, {}};
        }
        // As for the echo check, a name whose first address is all-ones has none.
        if (found.status != Resolution::Status::Found || found.address == Address(0xffffffff)) {
            return {};
        }
        Located located{Located::Status::Found,
                        {found.address.v6 ? AF_INET6 : AF_INET, found.address.bytes, 0}};
        return located;
    } catch (const std::bad_alloc&) {
        return {Located::Status::OutOfResources, {}};
    }
}

Located ParseIPv6(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string address(text.substr(0, percent));
    Located located{Located::Status::Found, {AF_INET6, {}, 0}};
    if (inet_pton(AF_INET6, address.c_str(), located.endpoint.bytes.data()) != 1) {
        return {};
    }
    if (percent == std::string_view::npos) {
        return located;
    }
    const std::string_view zone = text.substr(percent + 1);
    std::uint32_t index = 0;
    const auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), index);
    if (error != std::errc() || end != zone.data() + zone.size()) {
        // if_nametoindex asks the kernel over a socket of its own.
        index = if_nametoindex(std::string(zone).c_str());
        if (index == 0) {
            return {IsResourceShortage(errno) ? Located::Status::OutOfResources
                                              : Located::Status::NotFound,
                    {}};
        }
    }
    if (index == 0) {
        return {};
    }
    located.endpoint.scope = index;
    return located;
}

std::string EndpointText(const Endpoint& endpoint) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(endpoint.family, endpoint.bytes.data(), text, sizeof text);
    std::string shown(text);
    if (endpoint.family == AF_INET6 && endpoint.scope != 0) {
        // Appended in two steps: g++ 12 at -O3 sees a false overlap in "%" + text.
        shown += '%';
        shown += std::to_string(endpoint.scope);
    }
    return shown;
}

}  // namespace Morvek::Vantra::Hardware::detail
