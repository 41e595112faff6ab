#pragma once

// Why address text led to no address, in the words a person at a terminal
// needs: what is wrong with the text given, where it can be seen in the text.

#include <cstdint>
#include <string>
#include <string_view>

namespace AddressTextReason {

inline bool AllOf(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Dotted decimal text that no part of is too large for its place: the last
// part fills the bytes the others leave.
inline std::string DottedReason(std::string_view text) {
    constexpr std::uint64_t kLastPartMax[] = {0xffffffffU, 0xffffffU, 0xffffU, 0xffU};
    std::size_t parts = 0;
    for (std::size_t at = 0; at <= text.size(); ++parts) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        const std::string_view part = text.substr(at, dot - at);
        at = dot + 1;
        if (part.empty()) {
            return "an empty part between dots";
        }
        if (parts == 4) {
            return "more than four dotted parts";
        }
        const bool last = dot == text.size();
        const std::uint64_t limit = last ? kLastPartMax[parts] : 0xffU;
        std::uint64_t value = 0;
        for (const char digit : part) {
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(digit - '0'),
                                            std::uint64_t{1} << 40);
        }
        if (part.size() > 1 && part.front() == '0') {
            continue;  // octal: inet_addr's reading, not this one
        }
        if (value > limit) {
            return std::string(part) + " is out of range (0 to " + std::to_string(limit) + ")";
        }
    }
    return "no address for this text";
}

/// What is wrong with `text`, for which no address was found.
inline std::string NotFound(std::string_view text) {
    if (text.empty()) {
        return "empty address text";
    }
    if (text.find('\0') != std::string_view::npos) {
        return "the text holds a NUL character";
    }
    const std::size_t colon = text.rfind(':');
    if (text.front() == '[') {
        return text.find("]:") != std::string_view::npos
                   ? "an address with a port: give the address alone, the port with --port"
                   : "an address in brackets: give it without them";
    }
    if (colon != std::string_view::npos && AllOf(text.substr(0, colon), "0123456789.") &&
        AllOf(text.substr(colon + 1), "0123456789")) {
        return "an address with a port: give the address alone, the port with --port";
    }
    if (AllOf(text, "0123456789.")) {
        return DottedReason(text);
    }
    const std::size_t percent = text.find('%');
    if (colon != std::string_view::npos && percent != std::string_view::npos) {
        return "no interface \"" + std::string(text.substr(percent + 1)) + "\" for the zone";
    }
    if (colon != std::string_view::npos) {
        return "not an IPv6 address";
    }
    return "no address for this name";
}

}  // namespace AddressTextReason
