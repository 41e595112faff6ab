#pragma once

#include <cstdint>

namespace Morvek::Vantra::Hardware::detail::fir {

// The most memory the system can still give this process: what it has
// available and the free swap (MemAvailable + SwapFree), or less where the
// process's memory cgroup, or one above it, has less left below its limit
// (memory.max − memory.current on cgroup v2, memory.limit_in_bytes −
// memory.usage_in_bytes on v1). Asked of the kernel on every call, nothing
// kept; what cannot be read sets no limit.
std::uint64_t MemoryLimit();

// std::bad_alloc, before anything is allocated, when a working set of `bytes`
// cannot fit in MemoryLimit(): Linux would grant the memory and then kill the
// process as it touches it, also when the process, or others in its cgroup,
// already hold most of the limit. Small working sets are let through unasked.
void RequireMemory(std::uint64_t bytes);

}  // namespace Morvek::Vantra::Hardware::detail::fir
