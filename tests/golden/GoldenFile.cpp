#include "GoldenFile.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "BitIdentical.h"

namespace Morvek::Vantra::Golden {
namespace {

void WriteSection(std::ostream& os, const char* name, const std::vector<double>& values) {
    os << name;
    for (const double v : values) {
        // Any NaN matches any NaN, so its sign and payload are not kept.
        char text[40];
        std::snprintf(text, sizeof text, "%a", v);
        os << ' ' << (std::isnan(v) ? "nan" : text);
    }
    os << '\n';
}

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("golden file, line " + std::to_string(line) + ": " + what);
}

std::vector<double> ReadValues(std::istringstream& words, int line) {
    std::vector<double> values;
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str() + word.size()) {
            Fail(line, "not a double: " + word);
        }
        values.push_back(v);
    }
    return values;
}

// Doubles in ascending order map to ascending integers: -0 to -1, +0 to 0.
std::int64_t Ordered(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? -(bits & std::numeric_limits<std::int64_t>::max()) - 1 : bits;
}

}  // namespace

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Testing::BitIdentical(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

std::uint64_t UlpDistance(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<std::uint64_t>::max();
    }
    const std::int64_t x = Ordered(a), y = Ordered(b);
    return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                 : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

void Write(std::ostream& os, const Record& record) {
    os << record.kind;
    for (const std::int32_t size : record.sizes) {
        os << ' ' << size;
    }
    os << '\n';
    WriteSection(os, "in", record.in);
    if (!record.libm.empty()) {
        WriteSection(os, "libm", record.libm);
    }
    WriteSection(os, record.marked ? "marked" : "out", record.out);
}

std::vector<Record> Read(std::istream& is) {
    std::vector<Record> records;
    std::string text;
    int line = 0;
    bool hasResults = true;
    while (std::getline(is, text)) {
        ++line;
        std::istringstream words(text);
        std::string head;
        if (!(words >> head) || head.front() == '#') {
            continue;
        }
        if (head == "in" || head == "libm" || head == "out" || head == "marked") {
            if (records.empty()) {
                Fail(line, "values before the first record");
            }
            Record& r = records.back();
            std::vector<double>& section = head == "in" ? r.in : head == "libm" ? r.libm : r.out;
            section = ReadValues(words, line);
            if (head == "out" || head == "marked") {
                r.marked = head == "marked";
                hasResults = true;
            }
            continue;
        }
        if (!hasResults) {
            Fail(records.back().line, "record without results");
        }
        Record r;
        r.kind = head;
        r.line = line;
        std::int32_t size = 0;
        while (words >> size) {
            r.sizes.push_back(size);
        }
        if (!words.eof()) {
            Fail(line, "bad size in: " + text);
        }
        records.push_back(std::move(r));
        hasResults = false;
    }
    if (!hasResults) {
        Fail(records.back().line, "record without results");
    }
    return records;
}

}  // namespace Morvek::Vantra::Golden
