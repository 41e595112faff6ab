#pragma once

#include <string>

namespace fir_bench {

// The double-precision arithmetic peak of one core without fused
// multiply-add, in flops a second, at vectors of `lanes` doubles (2, 4 or 8):
// the best of short loops of independent vector multiplies and adds, enough
// of them to keep every arithmetic pipe busy. 0 where this processor cannot
// run vectors of that width.
double MeasurePeakFlops(int lanes);

// The processor's model name as the system reports it.
std::string ProcessorModel();

}  // namespace fir_bench
