#pragma once

namespace fir_bench {

// The double-precision arithmetic peak of one core without fused
// multiply-add, in flops a second: the best of short loops of independent
// vector multiplies and adds, at the widest vectors this processor runs.
double MeasurePeakFlops();

}  // namespace fir_bench
