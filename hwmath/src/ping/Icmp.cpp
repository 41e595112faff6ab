#include "ping/Icmp.h"

namespace Morvek::Vantra::Hardware::detail {

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
    // 64 bits cannot overflow for any message a socket can hold; the carries
    // are folded back at the end.
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<std::uint64_t>(bytes[i]) << 8 | bytes[i + 1];
    }
    if (i < bytes.size()) {
        sum += static_cast<std::uint64_t>(bytes[i]) << 8;
    }
    while (sum > 0xffff) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

EchoRequest MakeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint64_t nonce,
                            bool v6) {
    EchoRequest request{v6 ? kEchoRequest6 : kEchoRequest,
                        0,
                        0,
                        0,
                        static_cast<std::uint8_t>(identifier >> 8),
                        static_cast<std::uint8_t>(identifier & 0xff),
                        static_cast<std::uint8_t>(sequence >> 8),
                        static_cast<std::uint8_t>(sequence & 0xff)};
    for (std::size_t i = 0; i < kNonceSize; ++i) {
        request[kIcmpHeaderSize + i] = static_cast<std::uint8_t>(nonce >> (56 - 8 * i));
    }
    if (v6) {
        return request;
    }
    const std::uint16_t checksum = InternetChecksum(request);
    request[2] = static_cast<std::uint8_t>(checksum >> 8);
    request[3] = static_cast<std::uint8_t>(checksum & 0xff);
    return request;
}

}  // namespace Morvek::Vantra::Hardware::detail

namespace Morvek::Vantra::Hardware::detail {

std::uint64_t ReadNonce(std::span<const std::uint8_t> payload) {
    std::uint64_t nonce = 0;
    for (std::size_t i = 0; i < kNonceSize; ++i) {
        nonce = nonce << 8 | payload[i];
    }
    return nonce;
}

}  // namespace Morvek::Vantra::Hardware::detail
