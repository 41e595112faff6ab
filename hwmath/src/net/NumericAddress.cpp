#include "net/NumericAddress.h"

#include <array>
#include <cstring>
#include <optional>

namespace Morvek::Vantra::Hardware::detail {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters after which inet_addr stops reading (isspace in ASCII).
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<unsigned> DigitValue(char c, unsigned base) {
    unsigned value = base;
    if (IsDigit(c)) {
        value = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<unsigned>(c - 'A' + 10);
    }
    return value < base ? std::optional<unsigned>(value) : std::nullopt;
}

// One part as strtoul(..., 0) reads it, from a position that holds a digit.
// Returns the value, or nothing when it exceeds 32 bits; moves `at` past it.
std::optional<std::uint32_t> ReadPart(std::string_view text, std::size_t& at) {
    unsigned base = 10;
    if (text[at] == '0') {
        base = 8;
        // "0x" counts as a prefix only when a hex digit follows; else the
        // part is the 0 alone and the 'x' is what comes after it.
        if (at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
            DigitValue(text[at + 2], 16)) {
            base = 16;
            at += 2;
        }
    }
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (; at < text.size(); ++at) {
        const std::optional<unsigned> digit = DigitValue(text[at], base);
        if (!digit) {
            break;
        }
        value = value * base + *digit;
        if (value > 0xffffffffU) {
            tooLarge = true;  // keep reading, as strtoul does, but fail
            value = 0xffffffffU + 1ULL;
        }
    }
    if (tooLarge) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t ParseNumericAddress(std::string_view text) {
    // The largest value of the last part after 0, 1, 2 or 3 dotted bytes.
    constexpr std::array<std::uint32_t, 4> kLastPartMax{0xffffffffU, 0xffffffU, 0xffffU, 0xffU};
    std::array<std::uint8_t, 4> leading{};
    std::size_t nLeading = 0;
    std::size_t at = 0;
    std::uint32_t last = 0;
    for (;;) {
        if (at >= text.size() || !IsDigit(text[at])) {
            return kNoAddress;
        }
        const std::optional<std::uint32_t> part = ReadPart(text, at);
        if (!part) {
            return kNoAddress;
        }
        if (at < text.size() && text[at] == '.') {
            if (nLeading == 3 || *part > 0xff) {
                return kNoAddress;
            }
            leading[nLeading++] = static_cast<std::uint8_t>(*part);
            ++at;
            continue;
        }
        last = *part;
        break;
    }
    if (at < text.size() && !IsSpace(text[at])) {
        return kNoAddress;
    }
    if (last > kLastPartMax[nLeading]) {
        return kNoAddress;
    }
    // Dotted bytes first, the last part in the bytes that remain, in network
    // byte order: the bytes as they lie in memory.
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t fromLast = static_cast<std::uint8_t>(last >> (8 * (3 - i)));
        bytes[i] = static_cast<std::uint8_t>((i < nLeading ? leading[i] : 0) | fromLast);
    }
    std::uint32_t address = 0;
    static_assert(sizeof address == sizeof bytes);
    std::memcpy(&address, bytes.data(), sizeof address);
    return address;
}

}  // namespace Morvek::Vantra::Hardware::detail
