#pragma once

#include <cerrno>

namespace Morvek::Vantra::Hardware::detail {

/// Whether `error` (an errno value) says the process or the system ran out
/// of something that comes back: descriptors, memory, buffers, or local
/// ports for a connect. Such a failure says nothing about the host or the
/// name asked for.
constexpr bool IsResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS ||
           error == EAGAIN || error == EADDRNOTAVAIL;
}

}  // namespace Morvek::Vantra::Hardware::detail
