#include "AllocationWatch.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Test programs run the watched code on one thread.
bool watching = false;
long allocations = 0;
long live = 0;
long failAt = -1;
std::size_t largest = 0;

void* Allocate(std::size_t size) {
    if (watching) {
        largest = std::max(largest, size);
        if (allocations++ == failAt) {
            throw std::bad_alloc();
        }
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (watching) {
        ++live;
    }
    return p;
}

void Release(void* p) noexcept {
    if (p != nullptr && watching) {
        --live;
    }
    std::free(p);
}

}  // namespace

namespace Morvek::Vantra::Testing {

AllocationWatch::AllocationWatch(long fail) {
    allocations = 0;
    live = 0;
    largest = 0;
    failAt = fail;
    watching = true;
}

AllocationWatch::~AllocationWatch() {
    watching = false;
    failAt = -1;
}

long AllocationWatch::Allocations() const { return allocations; }
long AllocationWatch::Live() const { return live; }
std::size_t AllocationWatch::Largest() const { return largest; }

}  // namespace Morvek::Vantra::Testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
