#pragma once

#include <cstdint>
#include <string_view>

namespace Morvek::Vantra::Hardware::detail {

/// 255.255.255.255: what the numeric parser returns for text that is no
/// address, and what a resolved address of that value counts as.
inline constexpr std::uint32_t kNoAddress = 0xffffffff;

/// The IPv4 address (network byte order) that glibc's inet_addr makes of
/// `text`, or kNoAddress: one to four parts separated by dots, each decimal,
/// octal (leading 0) or hexadecimal (leading 0x), the last filling the bytes
/// that remain; the text must start with a digit and may go on after white
/// space with anything. Consults no name service. Unlike the C function it
/// reads all of `text`: a NUL character is no white space and fails.
std::uint32_t ParseNumericAddress(std::string_view text);

}  // namespace Morvek::Vantra::Hardware::detail
