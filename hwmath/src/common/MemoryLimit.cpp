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

// The smallest limit in `file` of the cgroup at `path` under `root` and of
// every cgroup above it: a cgroup's memory is bounded by its ancestors' too.
std::uint64_t HierarchyLimit(const std::string& root, std::string path, const char* file) {
    std::uint64_t limit = kNoLimit;
    for (;;) {
        limit = std::min(limit, ParseLimit(ReadFile(root + path + "/" + file)));
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path.empty()) {
            return limit;
        }
        path.erase(slash);
    }
}

// The limit of the process's memory cgroup, from /proc/self/cgroup: a v1
// line "<id>:<controllers>:<path>" whose controllers include memory, else the
// v2 line "0::<path>". The hierarchies are where systemd and container
// runtimes mount them.
std::uint64_t CgroupLimit() {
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
                return HierarchyLimit("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes");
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
    return HierarchyLimit(root, v2Path, "memory.max");
}

}  // namespace

std::uint64_t MemoryLimit() {
    std::uint64_t limit = kNoLimit;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
        limit = (std::uint64_t{info.totalram} + info.totalswap) * unit;
    }
    return std::min(limit, CgroupLimit());
}

void RequireMemory(std::uint64_t bytes) {
    if (bytes >= kUnasked && bytes > MemoryLimit()) {
        throw std::bad_alloc();
    }
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
