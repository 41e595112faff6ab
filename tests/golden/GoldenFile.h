#pragma once

// The golden file: operations of the core and the FIR design applied to fixed
// inputs, with the results that the plain algorithm gave, every double as a
// hex float so that it is read back to the bit.
//
//     # comment
//     <kind> <size>...
//     in <double>...
//     libm <double>...      results of the platform's sin and cos (FIR only)
//     out <double>...       results fixed to the bit by the arithmetic alone
//     marked <double>...    results that passed through the platform's sin/cos
//
// A record has `in` and either `out` or `marked`; what the sizes and values
// mean for each kind is set out in Operations.h.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Morvek::Vantra::Golden {

struct Record {
    std::string kind;
    std::vector<std::int32_t> sizes;
    std::vector<double> in;
    std::vector<double> libm;
    std::vector<double> out;
    // out holds results that passed through the platform's sin or cos.
    bool marked = false;
    // Where the record starts in its file, for messages.
    int line = 0;
};

// The file's rule of equality: the same bits, signed zeros included; any NaN
// matches any NaN.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b);

// How many doubles lie between a and b, counting -0 and +0 as neighbours;
// 0 for two NaN, the largest value for a NaN and a number.
std::uint64_t UlpDistance(double a, double b);

void Write(std::ostream& os, const Record& record);

// Throws std::runtime_error, naming the line, on anything it cannot read.
std::vector<Record> Read(std::istream& is);

}  // namespace Morvek::Vantra::Golden
