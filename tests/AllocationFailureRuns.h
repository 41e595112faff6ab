#pragma once

// Runs a call with each of its allocations failing in turn, through a program
// that links linalg_test_allocator.
#include <gtest/gtest.h>
#include <linalg/tests/AllocationWatch.h>

#include <new>

namespace Morvek::Vantra::Testing {

// run() with its k-th allocation failing, for k = 0, 1, ... until a run needs
// no more than k. Every run must end either in std::bad_alloc or in a result
// equal to `reference` (a call that recovers from a failed allocation must
// still be right), with nothing left allocated. run() builds and destroys the
// call's result itself, so that whatever is still allocated afterwards leaked.
template <class Run, class Result>
void ExpectBadAllocOrTheResult(Run run, const Result& reference) {
    // Each failure is tried once; a run that needs no more allocations than
    // the one that would fail is the last.
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 100000) << "the runs never stop allocating";
        bool failed = false;
        bool same = false;
        long allocations = 0;
        long live = 0;
        {
            AllocationWatch watch(k);
            try {
                same = run() == reference;
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            allocations = watch.Allocations();
            live = watch.Live();
        }
        EXPECT_EQ(live, 0) << "allocation " << k << " failing leaks";
        if (!failed) {
            EXPECT_TRUE(same) << "allocation " << k
                              << " failed, yet the call returned another result";
        }
        if (allocations <= k) {
            EXPECT_FALSE(failed) << "bad_alloc with no allocation failing";
            EXPECT_GT(k, 0) << "the call allocates nothing: the watch does not see it";
            break;
        }
    }
}

}  // namespace Morvek::Vantra::Testing
