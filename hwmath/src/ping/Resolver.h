#pragma once

#include <cstdint>
#include <string>

#include "ping/Address.h"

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
    Address address;  ///< the first address, when found
};

/// The first IPv4 address of `name` in the resolver's own order: the order
/// of the hosts file or of the name server's answer. getaddrinfo would
/// re-sort the addresses (RFC 6724), and gethostbyname is not thread-safe,
/// so this asks gethostbyname2_r. A name with no IPv4 address gives its
/// first IPv6 address the same way, unless `v4Only`.
Resolution ResolveFirst(const std::string& name, bool v4Only);

}  // namespace Morvek::Vantra::Hardware::detail
