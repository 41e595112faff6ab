// This build must give the golden file's results: the same bits with any
// compiler, optimisation level and processor. Only what passed through the
// platform's sin and cos may differ, and then only as far as the sines and
// cosines themselves differ; how far is reported, not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "BitIdentical.h"
#include "GoldenFile.h"
#include "Operations.h"

namespace Morvek::Vantra::Golden {

// Names the road in test names and messages (found by argument lookup).
void PrintTo(FIRCall call, std::ostream* os) { *os << Name(call); }

namespace {

const std::vector<Record>& GoldenRecords() {
    static const std::vector<Record> records = [] {
        std::ifstream file(VANTRA_GOLDEN_FILE);
        if (!file) {
            throw std::runtime_error("cannot open " VANTRA_GOLDEN_FILE);
        }
        return Read(file);
    }();
    return records;
}

std::vector<const Record*> RecordsOf(const std::string& kind) {
    std::vector<const Record*> found;
    for (const Record& r : GoldenRecords()) {
        if (r.kind == kind) {
            found.push_back(&r);
        }
    }
    return found;
}

std::string Hex(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Every value that differs, up to a few, with the record's line in the file.
testing::AssertionResult Same(const Record& golden, const char* section,
                              const std::vector<double>& expected,
                              const std::vector<double>& actual) {
    if (expected.size() != actual.size()) {
        return testing::AssertionFailure()
               << "line " << golden.line << " (" << golden.kind << "): " << actual.size()
               << " values in " << section << ", the golden file has " << expected.size();
    }
    testing::AssertionResult result = testing::AssertionSuccess();
    int shown = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!Testing::BitIdentical(actual[i], expected[i])) {
            if (shown == 0) {
                result = testing::AssertionFailure() << "line " << golden.line << " ("
                                                     << golden.kind << "), " << section << ":";
            }
            if (++shown <= 4) {
                result << "\n  value " << i << " is " << Hex(actual[i]) << ", not "
                       << Hex(expected[i]);
            }
        }
    }
    if (shown > 4) {
        result << "\n  and " << shown - 4 << " more";
    }
    return result;
}

class ExactResults : public testing::TestWithParam<const char*> {};

TEST_P(ExactResults, MatchTheGoldenFileBitForBit) {
    const std::vector<const Record*> records = RecordsOf(GetParam());
    ASSERT_FALSE(records.empty()) << "no " << GetParam() << " records in " VANTRA_GOLDEN_FILE;
    for (const Record* golden : records) {
        ASSERT_FALSE(golden->marked) << "line " << golden->line;
        EXPECT_TRUE(Same(*golden, "out", golden->out, Evaluate(*golden).out));
    }
}

INSTANTIATE_TEST_SUITE_P(GoldenFile, ExactResults,
                         testing::Values("complex", "product", "transpose", "inverse", "pinv"),
                         [](const auto& info) { return std::string(info.param); });

// The FIR records, on each road of the FIR design that this build and
// processor have; a road they lack has no tests, rather than skipped ones.
std::vector<FIRCall> AvailableCalls() {
    std::vector<FIRCall> calls;
    for (const FIRCall call : AllFIRCalls()) {
        if (Available(call)) {
            calls.push_back(call);
        }
    }
    return calls;
}

class FIRKernelSets : public testing::TestWithParam<FIRCall> {
protected:
    void SetUp() override {
        records = RecordsOf("fir");
        ASSERT_FALSE(records.empty()) << "no fir records in " VANTRA_GOLDEN_FILE;
    }
    std::vector<const Record*> records;
};

INSTANTIATE_TEST_SUITE_P(GoldenFile, FIRKernelSets, testing::ValuesIn(AvailableCalls()),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Whatever this platform's sin and cos give, the FIR design's arithmetic on
// them is fixed to the bit: the taps are those of the core's pseudo-inverse of
// the design matrix made from them.
TEST_P(FIRKernelSets, TapsAreThoseOfTheirDesignMatrix) {
    for (const Record* golden : records) {
        const Record r = Evaluate(*golden, GetParam());
        EXPECT_TRUE(
            Same(*golden, "taps from the design matrix", TapsFromDesignMatrix(r, r.libm), r.out));
    }
}

// Counts the differing values of one kind and the largest distance in ULPs.
struct Differences {
    int values = 0;
    int differing = 0;
    std::uint64_t largest = 0;
    int numberAgainstNaN = 0;

    void Add(const std::vector<double>& expected, const std::vector<double>& actual) {
        for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
            ++values;
            if (Testing::BitIdentical(expected[i], actual[i])) {
                continue;
            }
            ++differing;
            const std::uint64_t ulps = UlpDistance(expected[i], actual[i]);
            if (ulps == std::numeric_limits<std::uint64_t>::max()) {
                ++numberAgainstNaN;
            } else {
                largest = std::max(largest, ulps);
            }
        }
    }
    std::string Say() const {
        return std::to_string(differing) + " of " + std::to_string(values) + " differ" +
               (differing ? ", by at most " + std::to_string(largest) + " ULP" : "") +
               (numberAgainstNaN ? ", " + std::to_string(numberAgainstNaN) + " NaN against a number"
                                 : "");
    }
};

// What comparing marked records found: where this platform's sines and
// cosines of a record are the golden file's, its results must be too; where
// they are not, the differences are counted. At least one record must match,
// or a fault in how the values are formed would leave every record unchecked.
struct MarkedComparison {
    Differences sinCos;
    Differences results;
    int recordsWithOtherSinCos = 0;
    int recordsChecked = 0;
};

MarkedComparison CompareMarked(const std::vector<const Record*>& records, FIRCall call) {
    MarkedComparison found;
    for (const Record* golden : records) {
        EXPECT_TRUE(golden->marked) << "line " << golden->line;
        const Record r = Evaluate(*golden, call);
        EXPECT_EQ(r.libm.size(), golden->libm.size()) << "line " << golden->line;
        found.sinCos.Add(golden->libm, r.libm);
        if (SameBits(r.libm, golden->libm)) {
            EXPECT_TRUE(Same(*golden, "marked", golden->out, r.out));
            ++found.recordsChecked;
            continue;
        }
        ++found.recordsWithOtherSinCos;
        found.results.Add(golden->out, r.out);
    }
    EXPECT_GT(found.recordsChecked, 0)
        << "none of " << records.size()
        << " records has this platform's values, so none was held to its results";
    return found;
}

// The design's taps, where the sines and cosines of its design matrix match:
// the public entry point and every road held to the golden file's fixed bits,
// so that a fault in how the design forms its angles cannot hide behind a
// test that forms them the same way.
TEST_P(FIRKernelSets, MatchWhereTheSinesAndCosinesDo) {
    const MarkedComparison found = CompareMarked(records, GetParam());
    std::cout << Name(GetParam())
              << ": sines and cosines of the FIR design matrices: " << found.sinCos.Say() << "\n"
              << Name(GetParam())
              << ": FIR records with other sines or cosines: " << found.recordsWithOtherSinCos
              << " of " << records.size() << "; their taps: " << found.results.Say() << '\n';
    RecordProperty("records_with_other_sin_cos", found.recordsWithOtherSinCos);
    RecordProperty("differing_sin_cos", found.sinCos.differing);
    RecordProperty("differing_taps", found.results.differing);
}

// The fit records, on the plain and the fast passes and through the public
// entry point, where the sines and cosines of their unit value tables match.
TEST_P(FIRKernelSets, FitsMatchWhereTheSinesAndCosinesDo) {
    std::vector<const Record*> fits = RecordsOf("fit");
    for (const Record* r : RecordsOf("fit-options")) {
        fits.push_back(r);
    }
    ASSERT_FALSE(fits.empty()) << "no fit records in " VANTRA_GOLDEN_FILE;
    const MarkedComparison found = CompareMarked(fits, GetParam());
    std::cout << Name(GetParam()) << ": sines and cosines of the fits: " << found.sinCos.Say()
              << "\n"
              << Name(GetParam())
              << ": fit records with other sines or cosines: " << found.recordsWithOtherSinCos
              << " of " << fits.size() << "; their results: " << found.results.Say() << '\n';
    RecordProperty("fit_records_with_other_sin_cos", found.recordsWithOtherSinCos);
    RecordProperty("differing_fit_results", found.results.differing);
}

// The cancel settings, where this platform's pow, cos and sin of their
// settings and readings match; their results also pass through atan2 and
// log10, which the same libm gives alike.
TEST(GoldenFile, CancelSettingsMatchWhereThePowersSinesAndCosinesDo) {
    const std::vector<const Record*> cancels = RecordsOf("cancel");
    ASSERT_FALSE(cancels.empty()) << "no cancel records in " VANTRA_GOLDEN_FILE;
    const MarkedComparison found = CompareMarked(cancels, kPublicEntry);
    std::cout << "pow, sin and cos of the cancel settings: " << found.sinCos.Say() << "\n"
              << "cancel records with other values: " << found.recordsWithOtherSinCos << " of "
              << cancels.size() << "; their results: " << found.results.Say() << '\n';
    RecordProperty("cancel_records_with_other_libm", found.recordsWithOtherSinCos);
    RecordProperty("differing_cancel_results", found.results.differing);
}

// The I/Q calibration records through the public entry points, where the
// platform's functions gave the golden file's values.
class IQRecords : public testing::TestWithParam<const char*> {};

TEST_P(IQRecords, MatchWhereThePlatformFunctionsDo) {
    const std::vector<const Record*> records = RecordsOf(GetParam());
    ASSERT_FALSE(records.empty()) << "no " << GetParam() << " records in " VANTRA_GOLDEN_FILE;
    const MarkedComparison found = CompareMarked(records, kPublicEntry);
    std::cout << GetParam() << ": platform function values: " << found.sinCos.Say() << "\n"
              << GetParam() << ": records with other values: " << found.recordsWithOtherSinCos
              << " of " << records.size() << "; their results: " << found.results.Say() << '\n';
    RecordProperty("records_with_other_libm", found.recordsWithOtherSinCos);
    RecordProperty("differing_results", found.results.differing);
}

INSTANTIATE_TEST_SUITE_P(GoldenFile, IQRecords, testing::Values("iqpair", "iqcorr"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace Morvek::Vantra::Golden
