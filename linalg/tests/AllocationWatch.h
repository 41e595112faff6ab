#pragma once

// Failure injection for operator new. A program that links AllocationWatch.cpp
// replaces the global operator new and delete with counting ones; a watch
// counts while it lives and can make one allocation throw std::bad_alloc.
#include <gtest/gtest.h>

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

// Runs op once to count its allocations, then once for each of them with that
// one failing: every run must end in std::bad_alloc with nothing left
// allocated, whichever temporary was being made.
template <class Op>
void ExpectEveryAllocationFailureIsClean(Op op) {
    long needed = 0;
    {
        AllocationWatch watch;
        op();
        needed = watch.Allocations();
        EXPECT_EQ(watch.Live(), 0) << "a successful run leaks";
    }
    ASSERT_GT(needed, 0);
    for (long k = 0; k < needed; ++k) {
        bool threw = false;
        long live = 0;
        {
            AllocationWatch watch(k);
            try {
                op();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            live = watch.Live();
        }
        EXPECT_TRUE(threw) << "allocation " << k << " of " << needed << " failed unnoticed";
        EXPECT_EQ(live, 0) << "allocation " << k << " of " << needed << " failing leaks";
    }
}

}  // namespace Morvek::Vantra::Testing
