#pragma once

// Runs a call with each of its allocations failing in turn, through a program
// that links vantra_test_allocator.
#include <gtest/gtest.h>

#include <new>

#include "AllocationWatch.h"

namespace Morvek::Vantra::Testing {

// What a run may do when one of its allocations fails.
enum class OnFailedAllocation {
    Throws,           // end in std::bad_alloc
    ThrowsOrIsRight,  // end in std::bad_alloc, or recover and give the right result
};

// run() with its k-th allocation failing, for k = 0, 1, ... until a run needs
// no more than k; run() returns whether a run that completed gave the right
// result. No run may leave anything allocated, so run() builds and destroys
// the call's result itself.
template <class Run>
void ExpectCleanRunsWithEachAllocationFailing(Run run, OnFailedAllocation contract) {
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 100000) << "the runs never stop allocating";
        bool failed = false;
        bool right = false;
        long allocations = 0;
        long live = 0;
        {
            AllocationWatch watch(k);
            try {
                right = run();
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            allocations = watch.Allocations();
            live = watch.Live();
        }
        EXPECT_EQ(live, 0) << "allocation " << k << " failing leaks";
        if (allocations <= k) {
            EXPECT_FALSE(failed) << "bad_alloc with no allocation failing";
            EXPECT_TRUE(right) << "the run that nothing disturbed gave another result";
            EXPECT_GT(k, 0) << "the call allocates nothing: the watch does not see it";
            return;
        }
        if (contract == OnFailedAllocation::Throws) {
            EXPECT_TRUE(failed) << "allocation " << k << " of " << allocations
                                << " failed unnoticed";
        } else if (!failed) {
            EXPECT_TRUE(right) << "allocation " << k
                               << " failed, yet the call returned another result";
        }
    }
}

// Every run with an allocation failing ends in std::bad_alloc, whichever
// temporary was being made.
template <class Op>
void ExpectEveryAllocationFailureIsClean(Op op) {
    ExpectCleanRunsWithEachAllocationFailing(
        [&] {
            op();
            return true;
        },
        OnFailedAllocation::Throws);
}

// Every run ends in std::bad_alloc or in a result equal to `reference`: a call
// that recovers from a failed allocation must still be right.
template <class Run, class Result>
void ExpectBadAllocOrTheResult(Run run, const Result& reference) {
    ExpectCleanRunsWithEachAllocationFailing([&] { return run() == reference; },
                                             OnFailedAllocation::ThrowsOrIsRight);
}

}  // namespace Morvek::Vantra::Testing
