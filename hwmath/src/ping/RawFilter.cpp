#include "ping/RawFilter.h"

#include "ping/Icmp.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

constexpr sock_filter Statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }

constexpr sock_filter Jump(std::uint16_t code, std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
    return {code, yes, no, k};
}

constexpr std::uint32_t kKeep = 0xffffffff;
constexpr std::uint32_t kDrop = 0;

}  // namespace

RawFilter RawEchoFilter(std::uint16_t identifier) {
    // The packet starts at its IP header; X holds an offset into it. Jumps
    // count the instructions they skip.
    return {{
        // X = the ICMP message's offset; A = its type.
        Statement(BPF_LDX | BPF_B | BPF_MSH, 0),
        Statement(BPF_LD | BPF_B | BPF_IND, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 3, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kDestinationUnreachable, 4, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kTimeExceeded, 3, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kParameterProblem, 2, 12),
        // A reply: its identifier.
        Statement(BPF_LD | BPF_H | BPF_IND, 4),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, identifier, 9, 10),
        // An error: X moves on by the quoted IP header's length to the
        // quoted ICMP message, 8 bytes on, which must be an echo request
        // with the identifier. A load past the end drops the packet.
        Statement(BPF_LD | BPF_B | BPF_IND, kIcmpHeaderSize),
        Statement(BPF_ALU | BPF_AND | BPF_K, 0x0f),
        Statement(BPF_ALU | BPF_LSH | BPF_K, 2),
        Statement(BPF_ALU | BPF_ADD | BPF_X, 0),
        Statement(BPF_MISC | BPF_TAX, 0),
        Statement(BPF_LD | BPF_B | BPF_IND, kIcmpHeaderSize),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kEchoRequest, 0, 3),
        Statement(BPF_LD | BPF_H | BPF_IND, kIcmpHeaderSize + 4),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        Statement(BPF_RET | BPF_K, kKeep),
        Statement(BPF_RET | BPF_K, kDrop),
    }};
}

}  // namespace Morvek::Vantra::Hardware::detail
