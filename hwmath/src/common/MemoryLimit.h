#pragma once

#include <cstdint>

namespace Morvek::Vantra::Hardware::detail::fir {

// The most memory the system can give this process: its physical memory and
// swap, or less where the process's memory cgroup, or one above it, sets a
// limit (memory.max on cgroup v2, memory.limit_in_bytes on v1). Asked of the
// kernel on every call, nothing kept; what cannot be read sets no limit.
std::uint64_t MemoryLimit();

// std::bad_alloc, before anything is allocated, when a working set of `bytes`
// cannot fit in MemoryLimit(): Linux would grant the memory and then kill the
// process as it touches it. Small working sets are let through unasked.
void RequireMemory(std::uint64_t bytes);

}  // namespace Morvek::Vantra::Hardware::detail::fir
