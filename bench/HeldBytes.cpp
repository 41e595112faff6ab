#include "HeldBytes.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

// The benchmarks run their calls on one thread.
namespace {
std::size_t gHeld = 0;
std::size_t gPeak = 0;

void Hold(std::size_t size) {
    gHeld += size;
    gPeak = std::max(gPeak, gHeld);
}

void* Allocate(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *block = size;
    Hold(size);
    return reinterpret_cast<char*>(block) + 16;
}

void Release(void* p) noexcept {
    if (p != nullptr) {
        auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
        gHeld -= *block;
        std::free(block);
    }
}
// The FIR design takes its large blocks as anonymous mappings of their own,
// which operator new never sees, so the program's mmap and munmap count too.
struct Mapping {
    void* at = nullptr;
    std::size_t bytes = 0;
};
Mapping gMappings[64];

using Mmap = void* (*)(void*, std::size_t, int, int, int, off_t);
using Munmap = int (*)(void*, std::size_t);
}  // namespace

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd,
                      off_t offset) noexcept {
    static const auto real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    void* p = real(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0) {
        const auto free = std::find_if(std::begin(gMappings), std::end(gMappings),
                                       [](const Mapping& m) { return m.at == nullptr; });
        if (free != std::end(gMappings)) {
            *free = {p, length};
            Hold(length);
        }
    }
    return p;
}

extern "C" int munmap(void* addr, std::size_t length) noexcept {
    static const auto real = reinterpret_cast<Munmap>(dlsym(RTLD_NEXT, "munmap"));
    const auto held = std::find_if(std::begin(gMappings), std::end(gMappings),
                                   [addr](const Mapping& m) { return m.at == addr; });
    if (held != std::end(gMappings)) {
        gHeld -= held->bytes;
        *held = {};
    }
    return real(addr, length);
}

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
