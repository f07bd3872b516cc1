#pragma once
// Result of an operation that can fail with a text. No exception crosses the bridge or the seam.
#include <expected>
#include <string>

namespace pellanova {
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string text) { return std::unexpected<std::string>(std::move(text)); }
}  // namespace pellanova
