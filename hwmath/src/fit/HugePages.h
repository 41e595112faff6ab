#pragma once

#include <linalg/Complex.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Storage for the orthogonal roads' matrices of many megabytes.
namespace Morvek::Vantra::Hardware::detail::fit {

// An allocator that asks the system for huge pages (madvise) for blocks of
// 128 MB and more, where it gives them: such a block is given back in a
// twentieth of the time, which is what a stop waits for at the end of a call
// (262 MB: 24 ms on small pages, 1 ms on huge ones). Smaller blocks, whose
// release takes less than the 20 ms a stop may, are allocated as usual: on
// a busy machine the system's clearing and compacting of huge pages cost a
// 67 MB fit more (415 against 390 ms) than their faster faults saved. Only
// where the values lie changes, never a bit of them.
template <class T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLarge) {
            return static_cast<T*>(::operator new(bytes));
        }
        // A page more, so that the block can start on one; the allocation's
        // own start is kept just before it, in at least 16 bytes of the slack.
        auto* raw = static_cast<unsigned char*>(::operator new(bytes + kPage));
        unsigned char* start = raw + (kPage - reinterpret_cast<std::uintptr_t>(raw) % kPage);
        std::memcpy(start - sizeof raw, &raw, sizeof raw);
#ifdef MADV_HUGEPAGE
        (void)madvise(start, bytes, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
#endif
        return reinterpret_cast<T*>(start);
    }

    void deallocate(T* p, std::size_t count) noexcept {
        if (count * sizeof(T) < kLarge) {
            ::operator delete(p);
            return;
        }
        unsigned char* raw = nullptr;
        std::memcpy(&raw, reinterpret_cast<unsigned char*>(p) - sizeof raw, sizeof raw);
        ::operator delete(raw);
    }

    friend bool operator==(const HugePageAllocator& /*a*/, const HugePageAllocator& /*b*/) {
        return true;
    }

    // The most an allocation holds beyond its values.
    static constexpr std::size_t kPage = std::size_t{2} << 20;

private:
    static constexpr std::size_t kLarge = std::size_t{128} << 20;
};

// A matrix's elements, on huge pages where they are large.
using Matrix = std::vector<Linalg::Complex, HugePageAllocator<Linalg::Complex>>;

}  // namespace Morvek::Vantra::Hardware::detail::fit
