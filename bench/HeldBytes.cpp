#include "HeldBytes.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// The benchmarks run their calls on one thread.
namespace {
std::size_t gHeld = 0;
std::size_t gPeak = 0;

void* Allocate(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *block = size;
    gHeld += size;
    gPeak = std::max(gPeak, gHeld);
    return reinterpret_cast<char*>(block) + 16;
}

void Release(void* p) noexcept {
    if (p != nullptr) {
        auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
        gHeld -= *block;
        std::free(block);
    }
}
}  // namespace

namespace fir_bench {

std::size_t HeldBytes() { return gHeld; }
void ResetPeakBytes() { gPeak = gHeld; }
std::size_t PeakBytes() { return gPeak; }

}  // namespace fir_bench

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
