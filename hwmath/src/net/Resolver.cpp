#include "net/Resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "net/Shortage.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

// Room for the names and addresses of one hosts-file line or answer; a
// larger one asks for more (ERANGE) up to the limit.
constexpr std::size_t kFirstBufferSize = 1024;
constexpr std::size_t kMaxBufferSize = std::size_t{1} << 20;

Resolution ResolveFamily(const std::string& name, int family) {
    const std::size_t size = family == AF_INET ? 4 : 16;
    try {
        std::vector<char> buffer(kFirstBufferSize);
        for (;;) {
            hostent entry{};
            hostent* found = nullptr;
            int lookupError = 0;
            const int status = gethostbyname2_r(name.c_str(), family, &entry, buffer.data(),
                                                buffer.size(), &found, &lookupError);
            if (status == ERANGE && buffer.size() < kMaxBufferSize) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (found != nullptr && found->h_addrtype == family &&
                found->h_length == static_cast<int>(size) && found->h_addr_list != nullptr &&
                found->h_addr_list[0] != nullptr) {
                Resolution resolution{Resolution::Status::Found, {}, {}, 0};
                resolution.address.v6 = family == AF_INET6;
                std::memcpy(resolution.address.bytes.data(), found->h_addr_list[0], size);
                return resolution;
            }
            // NETDB_INTERNAL: the look-up itself failed, with the reason in
            // the status (and errno). An unknown name, or a name server that
            // does not answer, is no shortage.
            const bool shortage =
                lookupError == NETDB_INTERNAL && (IsResourceShortage(status) || status == ERANGE);
            if (shortage) {
                return {Resolution::Status::OutOfResources, {}, {}, status};
            }
            return {};
        }
    } catch (const std::bad_alloc&) {
        return {Resolution::Status::OutOfResources, {}, {}, ENOMEM};
    }
}

}  // namespace

Resolution ResolveFirst(const std::string& name, bool v4Only) {
    Resolution v4 = ResolveFamily(name, AF_INET);
    if (v4Only || v4.status != Resolution::Status::NotFound) {
        return v4;
    }
    return ResolveFamily(name, AF_INET6);
}

}  // namespace Morvek::Vantra::Hardware::detail
