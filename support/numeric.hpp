#pragma once
// Conversions of outside numbers (a page's doubles) to integers: a double outside the integer's range
// converts with undefined behaviour, so these clamp to the range first (NaN gives 0).
#include <cmath>
#include <concepts>
#include <limits>

namespace pellanova::support {

template <std::integral T>
T saturate(double value) {
  if (std::isnan(value)) return 0;
  // The largest value of T as a double may round up past it (2^63 - 1 becomes 2^63): compare with 2^digits.
  const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (value >= limit) return std::numeric_limits<T>::max();
  if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(value);
}

}  // namespace pellanova::support
