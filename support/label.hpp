#pragma once
// The label rule shared by window and webview labels and event names: a non-empty text of Unicode
// letters and digits of any script, "-", "/", ":" and "_".
#include <string_view>

namespace pellanova::support {

// True when `text` is valid UTF-8, not empty, and every character passes the label rule.
bool is_valid_label(std::string_view text);

// The rule for one code point.
bool is_label_character(char32_t c);

}  // namespace pellanova::support
