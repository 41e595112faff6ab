#pragma once

#include <linux/filter.h>

#include <array>
#include <cstdint>

namespace Morvek::Vantra::Hardware::detail {

using RawFilter = std::array<sock_filter, 19>;

/// A socket filter (classic BPF) for a raw IPv4 ICMP socket whose requests
/// carry `identifier`. It keeps echo replies with that identifier and the
/// errors (destination unreachable, time exceeded, parameter problem) that
/// quote an echo request with it, and drops everything else in the kernel,
/// before it takes room in the socket's receive buffer: a raw socket sees
/// every ICMP message of the host, floods included.
RawFilter RawEchoFilter(std::uint16_t identifier);

}  // namespace Morvek::Vantra::Hardware::detail
