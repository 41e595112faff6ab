#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The wire format of the ICMP messages that the reachability check sends and
// reads. Addresses stay in network byte order throughout, as the socket
// interface hands them over.
namespace Morvek::Vantra::Hardware::detail {

inline constexpr std::uint8_t kEchoReply = 0;
inline constexpr std::uint8_t kDestinationUnreachable = 3;
inline constexpr std::uint8_t kSourceQuench = 4;
inline constexpr std::uint8_t kRedirect = 5;
inline constexpr std::uint8_t kEchoRequest = 8;
inline constexpr std::uint8_t kTimeExceeded = 11;
inline constexpr std::uint8_t kParameterProblem = 12;

// ICMPv6 (RFC 4443).
inline constexpr std::uint8_t kDestinationUnreachable6 = 1;
inline constexpr std::uint8_t kPacketTooBig6 = 2;
inline constexpr std::uint8_t kTimeExceeded6 = 3;
inline constexpr std::uint8_t kParameterProblem6 = 4;
inline constexpr std::uint8_t kEchoRequest6 = 128;
inline constexpr std::uint8_t kEchoReply6 = 129;

inline constexpr std::uint8_t kProtocolIcmp = 1;
inline constexpr std::uint8_t kProtocolIcmp6 = 58;
inline constexpr std::size_t kIPv6HeaderSize = 40;
inline constexpr std::size_t kIcmpHeaderSize = 8;
inline constexpr std::size_t kMinIPHeaderSize = 20;
/// The random payload of every request, which its reply echoes and an ICMP
/// error about it quotes: 64 bits that no other request reveals.
inline constexpr std::size_t kNonceSize = 8;

using EchoRequest = std::array<std::uint8_t, kIcmpHeaderSize + kNonceSize>;

/// The RFC 1071 checksum of `bytes`, to be stored big-endian. Over a message
/// that already holds its correct checksum it is 0.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

/// An echo request: type 8, code 0, checksum, identifier, sequence number and
/// `nonce` as its payload, all big-endian. An ICMPv6 one (type 128) has no
/// checksum here: the kernel computes it over the addresses as well.
EchoRequest MakeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint64_t nonce,
                            bool v6 = false);

/// The nonce at the front of an echo message's payload (`payload` has at
/// least kNonceSize bytes).
std::uint64_t ReadNonce(std::span<const std::uint8_t> payload);

}  // namespace Morvek::Vantra::Hardware::detail
