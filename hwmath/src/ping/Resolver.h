#pragma once

#include <cstdint>
#include <string>

namespace Morvek::Vantra::Hardware::detail {

/// What the system's resolver answered for a name.
struct Resolution {
    enum class Status {
        Found,
        NotFound,
        /// The look-up could not be made: the process ran out of descriptors
        /// or memory while reading the hosts file or asking a name server.
        OutOfResources,
    };
    Status status = Status::NotFound;
    std::uint32_t address = 0;  ///< the first address (network byte order), when found
};

/// The first IPv4 address of `name` in the resolver's own order: the order
/// of the hosts file or of the name server's answer. getaddrinfo would
/// re-sort the addresses (RFC 6724), and gethostbyname is not thread-safe,
/// so this asks gethostbyname2_r.
Resolution ResolveFirstIPv4(const std::string& name);

}  // namespace Morvek::Vantra::Hardware::detail
