#include "common/MemoryLimit.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Below this the kernel is not asked: a few file reads would cost more than
// the design's own work is worth to a caller near its limit.
constexpr std::uint64_t kUnasked = std::uint64_t{16} << 20;

// The text of a small kernel file, or empty where it cannot be read.
std::string ReadFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// A limit file's number; "max", or anything else, sets no limit.
std::uint64_t ParseLimit(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end != text.data() ? value : kNoLimit;
}

// The memory still free to the cgroup at `path` under `root`: the least, over
// it and every cgroup above it, of the limit in `limitFile` less the usage in
// `usageFile`, since a cgroup's memory is bounded by its ancestors' too. A
// cgroup without a limit bounds nothing; one whose usage cannot be read
// leaves its whole limit.
std::uint64_t HierarchyFree(const std::string& root, std::string path, const char* limitFile,
                            const char* usageFile) {
    std::uint64_t free = kNoLimit;
    for (;;) {
        const std::string dir = root + path + "/";
        const std::uint64_t limit = ParseLimit(ReadFile(dir + limitFile));
        if (limit != kNoLimit) {
            const std::uint64_t usage = ParseLimit(ReadFile(dir + usageFile));
            const std::uint64_t left = usage == kNoLimit ? limit
                                       : limit > usage   ? limit - usage
                                                         : 0;
            free = std::min(free, left);
        }
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path.empty()) {
            return free;
        }
        path.erase(slash);
    }
}

// What the process's memory cgroup has still free, from /proc/self/cgroup: a v1
// line "<id>:<controllers>:<path>" whose controllers include memory, else the
// v2 line "0::<path>". The hierarchies are where systemd and container
// runtimes mount them.
std::uint64_t CgroupFree() {
    const std::string cgroups = ReadFile("/proc/self/cgroup");
    std::string v2Path;
    bool v2 = false;
    for (std::size_t at = 0; at < cgroups.size();) {
        std::size_t end = cgroups.find('\n', at);
        if (end == std::string::npos) {
            end = cgroups.size();
        }
        const std::string_view line(cgroups.data() + at, end - at);
        at = end + 1;
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (controllers.empty()) {
            v2 = true;
            v2Path = path;
            continue;
        }
        for (std::size_t c = 0; c <= controllers.size();) {
            std::size_t comma = controllers.find(',', c);
            if (comma == std::string_view::npos) {
                comma = controllers.size();
            }
            if (controllers.substr(c, comma - c) == "memory") {
                return HierarchyFree("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                     "memory.usage_in_bytes");
            }
            c = comma + 1;
        }
    }
    if (!v2) {
        return kNoLimit;
    }
    // A unified hierarchy at /sys/fs/cgroup has its root's controllers list
    // there; a hybrid one mounts it at /sys/fs/cgroup/unified.
    const std::string root = ReadFile("/sys/fs/cgroup/cgroup.controllers").empty() &&
                                     !ReadFile("/sys/fs/cgroup/unified/cgroup.controllers").empty()
                                 ? "/sys/fs/cgroup/unified"
                                 : "/sys/fs/cgroup";
    return HierarchyFree(root, v2Path, "memory.max", "memory.current");
}

// A field of /proc/meminfo in bytes ("MemAvailable:   123 kB"), or kNoLimit
// where it is not there.
std::uint64_t MeminfoBytes(std::string_view meminfo, std::string_view field) {
    for (std::size_t at = 0; at < meminfo.size();) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos) {
            end = meminfo.size();
        }
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.size() > field.size() && line.substr(0, field.size()) == field &&
            line[field.size()] == ':') {
            line.remove_prefix(std::min(line.find_first_of("0123456789"), line.size()));
            const std::uint64_t kB = ParseLimit(line);
            return kB == kNoLimit || kB > kNoLimit / 1024 ? kNoLimit : kB * 1024;
        }
    }
    return kNoLimit;
}

// What the system has still free for a new process's pages: the memory it
// can give without swapping (MemAvailable, which counts the page cache it can
// drop) and the free swap; where the kernel has no MemAvailable, the free and
// buffer memory and the free swap.
std::uint64_t SystemFree() {
    const std::string meminfo = ReadFile("/proc/meminfo");
    const std::uint64_t available = MeminfoBytes(meminfo, "MemAvailable");
    const std::uint64_t swap = MeminfoBytes(meminfo, "SwapFree");
    if (available != kNoLimit && swap != kNoLimit) {
        return available + swap;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return kNoLimit;
    }
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    return (std::uint64_t{info.freeram} + info.bufferram + info.freeswap) * unit;
}

}  // namespace

std::uint64_t MemoryLimit() { return std::min(SystemFree(), CgroupFree()); }

void RequireMemory(std::uint64_t bytes) {
    if (bytes >= kUnasked && bytes > MemoryLimit()) {
        throw std::bad_alloc();
    }
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
