#pragma once

#include <string_view>

#include "ping/Platform.h"

namespace Morvek::Vantra::Hardware::detail {

/// Where the requests for `address` go: where the text leads (Locate), with
/// 0.0.0.0 sent to 127.0.0.1.
Resolution FindDestination(std::string_view address, Platform& platform, bool v4Only);

}  // namespace Morvek::Vantra::Hardware::detail
