#pragma once

#include <hwmath/Export.h>

#if __cplusplus >= 202002L

#include <concepts>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

/// Header-only helpers of the public headers; nothing here is exported.
namespace Morvek::Vantra::Hardware::Detail {

/// A range of texts that a list overload takes by way of its
/// `std::span<const std::string_view>` form: a container of `std::string`,
/// `const char*` or `std::string_view` that is not itself one text, nor
/// already such a span. Its elements must outlive the call as they are
/// (lvalues, or views and pointers), so that no view is left dangling.
template <typename Range>
concept TextRange =
    std::ranges::input_range<const Range> &&
    std::convertible_to<std::ranges::range_reference_t<const Range>, std::string_view> &&
    (std::is_lvalue_reference_v<std::ranges::range_reference_t<const Range>> ||
     std::is_trivially_copyable_v<std::remove_cvref_t<std::ranges::range_reference_t<
         const Range>>>)&&!std::convertible_to<const Range&, std::string_view> &&
    !std::convertible_to<const Range&, std::span<const std::string_view>>;

/// The texts of `texts` as views, in order, for the span overload.
template <TextRange Range>
std::vector<std::string_view> TextViews(const Range& texts) {
    std::vector<std::string_view> views;
    if constexpr (std::ranges::sized_range<const Range>) {
        views.reserve(std::ranges::size(texts));
    }
    for (auto&& text : texts) {
        views.emplace_back(text);
    }
    return views;
}

}  // namespace Morvek::Vantra::Hardware::Detail

#endif
