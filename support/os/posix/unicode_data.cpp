#include "support/unicode_data.hpp"

namespace pellanova::support {

// This build links ICU itself (the Windows build answers from support/os/win32/icu_runtime.cpp).
bool unicode_data_available() { return true; }

}  // namespace pellanova::support
