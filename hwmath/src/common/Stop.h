#pragma once

#include <stop_token>
#include <system_error>

namespace Morvek::Vantra::Hardware::detail {

// Where a long design may be stopped: the loops call Check() between blocks
// of work small enough that a stop ends the call soon after it is requested.
// Without a token, or with one that can never be stopped, a check is a test
// of a null pointer. The token must outlive the Stop.
class Stop {
public:
    Stop() = default;
    explicit Stop(const std::stop_token& token) : token(token.stop_possible() ? &token : nullptr) {}

    // std::system_error with std::errc::operation_canceled once stop has
    // been requested.
    void Check() const {
        if (token != nullptr && token->stop_requested()) [[unlikely]] {
            Throw();
        }
    }

private:
    [[noreturn]] static void Throw() {
        throw std::system_error(std::make_error_code(std::errc::operation_canceled),
                                "the design was stopped");
    }

    const std::stop_token* token = nullptr;
};

}  // namespace Morvek::Vantra::Hardware::detail
