#pragma once

// Failure injection for operator new. A program that links vantra_test_allocator
// replaces the global operator new and delete with counting ones; a watch
// counts while it lives and can make one allocation throw std::bad_alloc.
#include <cstddef>
#include <new>

namespace Morvek::Vantra::Testing {

class AllocationWatch {
public:
    // failAt: the number of the allocation (0 = the first) that fails; -1, none.
    explicit AllocationWatch(long failAt = -1);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    long Allocations() const;     // requests so far, the failed one included
    long Live() const;            // allocations made and not yet released
    std::size_t Largest() const;  // the largest size requested
};

}  // namespace Morvek::Vantra::Testing
