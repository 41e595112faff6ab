#pragma once

#include <string>

#include "net/Address.h"

namespace Morvek::Vantra::Hardware::detail {

/// Where address text leads: the resolver's answer for a name, or the
/// parser's reading of numeric text.
struct Resolution {
    enum class Status {
        Found,
        NotFound,
        /// The look-up could not be made: the process ran out of descriptors
        /// or memory while reading the hosts file, asking a name server or
        /// an interface's index.
        OutOfResources,
    };
    Status status = Status::NotFound;
    Address address;  ///< the first address, when found
    /// An IPv6 address's zone as the text gave it (a name or a number), for
    /// the report to show it so.
    std::string zone;
    /// The errno value of a look-up that failed for want of resources, else 0.
    int error = 0;
};

/// The first IPv4 address of `name` in the resolver's own order: the order
/// of the hosts file or of the name server's answer. getaddrinfo would
/// re-sort the addresses (RFC 6724), and gethostbyname is not thread-safe,
/// so this asks gethostbyname2_r. A name with no IPv4 address gives its
/// first IPv6 address the same way, unless `v4Only`.
Resolution ResolveFirst(const std::string& name, bool v4Only);

}  // namespace Morvek::Vantra::Hardware::detail
