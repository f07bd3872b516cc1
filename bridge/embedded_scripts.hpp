#pragma once
// The page scripts of bridge/scripts/, embedded at build time.
#include <string_view>

namespace pellanova {

// The text of bridge/scripts/<name>.js; empty when there is no such file.
std::string_view embedded_script(std::string_view name);

}  // namespace pellanova
