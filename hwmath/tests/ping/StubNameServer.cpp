// A name server for the namespace tests: answers A queries on
// 127.0.0.1:53 with the records it was given, in the order given, so that a
// test can tell the resolver's own order from a re-sorted one. Usage:
//   stub_name_server PIDFILE NAME=A.B.C.D[,A.B.C.D...]...
// It forks once it listens, writes the child's pid to PIDFILE and returns,
// so the caller knows it is ready. Names it does not know get NXDOMAIN.
// It stops by itself after a minute or a few thousand queries.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kClassIn = 1;
constexpr int kMaxQueries = 5000;
constexpr auto kLifetime = std::chrono::seconds(60);

using Records = std::map<std::string, std::vector<std::array<std::uint8_t, 4>>>;

std::uint16_t Read16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

// The query's name in lower case and the offset just past it, or nothing
// for a name that does not fit or uses compression.
bool ReadName(const std::vector<std::uint8_t>& query, std::size_t& at, std::string& name) {
    for (;;) {
        if (at >= query.size()) {
            return false;
        }
        const std::size_t length = query[at++];
        if (length == 0) {
            return true;
        }
        if (length > 63 || at + length > query.size()) {
            return false;
        }
        if (!name.empty()) {
            name += '.';
        }
        for (std::size_t i = 0; i < length; ++i) {
            name += static_cast<char>(std::tolower(query[at + i]));
        }
        at += length;
    }
}

// The answer to one query, or nothing when it is not one to answer.
bool Answer(const std::vector<std::uint8_t>& query, const Records& records,
            std::vector<std::uint8_t>& reply) {
    if (query.size() < kHeaderSize || (query[2] & 0x80) != 0 || Read16(&query[4]) != 1) {
        return false;
    }
    std::size_t at = kHeaderSize;
    std::string name;
    if (!ReadName(query, at, name) || at + 4 > query.size()) {
        return false;
    }
    const std::uint16_t type = Read16(&query[at]);
    const std::uint16_t klass = Read16(&query[at + 2]);
    at += 4;
    const auto found = records.find(name);
    const bool known = found != records.end();
    const std::size_t count =
        known && type == kTypeA && klass == kClassIn ? found->second.size() : 0;

    reply.assign(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(at));
    reply[2] = static_cast<std::uint8_t>(0x84 | (query[2] & 0x01));  // response, authoritative, RD
    reply[3] = known ? 0x00 : 0x03;                                  // NOERROR or NXDOMAIN
    reply[6] = 0;
    reply[7] = static_cast<std::uint8_t>(count);
    std::fill(reply.begin() + 8, reply.begin() + kHeaderSize, 0);
    for (std::size_t i = 0; i < count; ++i) {
        Append16(reply, 0xc000 | kHeaderSize);  // the question's name
        Append16(reply, kTypeA);
        Append16(reply, kClassIn);
        Append16(reply, 0);
        Append16(reply, 60);  // TTL
        Append16(reply, 4);
        reply.insert(reply.end(), found->second[i].begin(), found->second[i].end());
    }
    return true;
}

bool Parse(int argc, char** argv, Records& records) {
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        auto& addresses = records[argument.substr(0, equals)];
        std::size_t from = equals + 1;
        while (from <= argument.size()) {
            const std::size_t comma = std::min(argument.find(',', from), argument.size());
            std::array<std::uint8_t, 4> address{};
            if (inet_pton(AF_INET, argument.substr(from, comma - from).c_str(), address.data()) !=
                1) {
                return false;
            }
            addresses.push_back(address);
            from = comma + 1;
        }
    }
    return true;
}

void Serve(int fd, const Records& records) {
    const auto end = std::chrono::steady_clock::now() + kLifetime;
    for (int served = 0; served < kMaxQueries && std::chrono::steady_clock::now() < end;) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 1000) <= 0) {
            continue;
        }
        std::vector<std::uint8_t> query(512);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(fd, query.data(), query.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length <= 0) {
            continue;
        }
        query.resize(static_cast<std::size_t>(length));
        std::vector<std::uint8_t> reply;
        if (Answer(query, records, reply)) {
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
            ++served;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Records records;
    if (argc < 3 || !Parse(argc, argv, records)) {
        std::fputs("usage: stub_name_server PIDFILE NAME=A.B.C.D[,A.B.C.D...]...\n", stderr);
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("stub_name_server: bind 127.0.0.1:53");
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("stub_name_server: fork");
        return 1;
    }
    if (child > 0) {
        FILE* pidFile = std::fopen(argv[1], "w");
        if (pidFile == nullptr) {
            return 1;
        }
        std::fprintf(pidFile, "%d\n", static_cast<int>(child));
        return std::fclose(pidFile) == 0 ? 0 : 1;
    }
    // Detached from the caller's output, which it would hold open.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    Serve(fd, records);
    close(fd);
    return 0;
}
