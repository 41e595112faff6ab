#include "service/ServiceResolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

#include "ping/Resolver.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr std::size_t kFirstBufferSize = 1024;
constexpr std::size_t kMaxBufferSize = std::size_t{1} << 20;

bool IsResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

// The first AAAA address in the resolver's order, as ResolveFirstIPv4 reads
// the first A address.
Located ResolveFirstIPv6(const std::string& name) {
    std::vector<char> buffer(kFirstBufferSize);
    for (;;) {
        hostent entry{};
        hostent* found = nullptr;
        int lookupError = 0;
        const int status = gethostbyname2_r(name.c_str(), AF_INET6, &entry, buffer.data(),
                                            buffer.size(), &found, &lookupError);
        if (status == ERANGE && buffer.size() < kMaxBufferSize) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (found != nullptr && found->h_addrtype == AF_INET6 && found->h_length == 16 &&
            found->h_addr_list != nullptr && found->h_addr_list[0] != nullptr) {
            Located located{Located::Status::Found, {AF_INET6, {}, 0}};
            std::memcpy(located.endpoint.bytes.data(), found->h_addr_list[0], 16);
            return located;
        }
        const bool shortage =
            lookupError == NETDB_INTERNAL && (IsResourceShortage(status) || status == ERANGE);
        return {shortage ? Located::Status::OutOfResources : Located::Status::NotFound, {}};
    }
}

}  // namespace

Located ResolveFirstAddress(const std::string& name) {
    try {
        const Resolution v4 = ResolveFirstIPv4(name);
        // As for the echo check, a name whose first address is all-ones has none.
        if (v4.status == Resolution::Status::Found && v4.address == 0xffffffff) {
            return {};
        }
        if (v4.status == Resolution::Status::Found) {
            Located located{Located::Status::Found, {AF_INET, {}, 0}};
            std::memcpy(located.endpoint.bytes.data(), &v4.address, 4);
            return located;
        }
        if (v4.status == Resolution::Status::OutOfResources) {
            return {Located::Status::OutOfResources, {}};
        }
        return ResolveFirstIPv6(name);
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
        shown += "%" + std::to_string(endpoint.scope);
    }
    return shown;
}

}  // namespace Morvek::Vantra::Hardware::detail
