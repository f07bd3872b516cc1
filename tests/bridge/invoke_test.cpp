// The answer text of a command's result: the direct writer for small results agrees with the general one.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/invoke.hpp"

namespace pellanova {
namespace {

TEST(AnswerJsonText, SameTextAsTheGeneralWriter) {
  const Json values[] = {
      nullptr, true, false, 0, -5, std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(), 1.5, 1e300, "", "Pellanova", "a/b c~",
      "quote \" inside", "back\\slash", "tab\there", std::string("nul\0byte", 8), "del \x7f", "caf\xc3\xa9",
      "broken \xff utf-8", Json::array({1, "x"}), Json{{"a", nullptr}},
  };
  for (const auto& value : values) {
    EXPECT_EQ(answer_json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace)) << value.type_name();
  }
}

}  // namespace
}  // namespace pellanova
