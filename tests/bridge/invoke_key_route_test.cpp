// The invoke key on both routes, through the shell's own scheme request and posted-message handling as
// start-up leaves them: a call with the wrong key is never answered and leaves one stderr line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using testing::ShellFixture;

class InvokeKeyRouteTest : public ::testing::Test {
 protected:
  // How many answers a call over the HTTP route got, after the loop ran dry.
  int http_answers(const std::string& key) {
    auto request = platform::headless::make_scheme_request(
        "POST", f.platform->scheme_base("ipc", false) + "plugin%3Awindow%7Ctitle",
        {{"Content-Type", "application/json"},
         {"Origin", f.local_origin()},
         {"Shell-Callback", "1"},
         {"Shell-Error", "2"},
         {"Shell-Invoke-Key", key}},
        {'{', '}'});
    auto answers = std::make_shared<int>(0);
    f.page().send_scheme_request(std::move(request), [answers](platform::SchemeResponse) { ++*answers; });
    f.platform->run_until_idle();
    return *answers;
  }

  // The scripts a call over the message route made the shell evaluate in the page.
  std::vector<std::string> message_answers(const std::string& key) {
    f.page().clear_evaluated_scripts();
    Json message = {{"cmd", "plugin:window|title"},    {"callback", 1}, {"error", 2}, {"payload", Json::object()},
                    {"options", nullptr},              {"__SHELL_INVOKE_KEY__", key}};
    f.page().post_message(message.dump(), f.local_origin() + "/auth/login");
    f.platform->run_until_idle();
    return f.page().evaluated_scripts();
  }

  ShellFixture f;
};

TEST_F(InvokeKeyRouteTest, WrongKeyIsNeverAnsweredOnEitherRoute) {
  const std::string key = f.shell.invoke_key();
  ASSERT_EQ(key.size(), 20u);

  // The right key is answered on both routes, so the silence below is the key's doing.
  EXPECT_EQ(http_answers(key), 1);
  auto answered = message_answers(key);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0], R"(window.__SHELL_INTERNALS__.runCallback(1, "Pellanova"))");

  std::string one_off = key;
  one_off.back() = one_off.back() == 'a' ? 'b' : 'a';
  for (const std::string& wrong : {one_off, key.substr(0, 19), key + "x", std::string()}) {
    for (const char* route : {"http", "message"}) {
      ::testing::internal::CaptureStderr();
      if (std::string(route) == "http") {
        EXPECT_EQ(http_answers(wrong), 0) << wrong;
      } else {
        EXPECT_EQ(message_answers(wrong), std::vector<std::string>{}) << wrong;
      }
      auto err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << route << ": " << err;
      EXPECT_NE(err.find("__SHELL_INVOKE_KEY__"), std::string::npos) << route << ": " << err;
      EXPECT_EQ(err.find(key), std::string::npos) << route << " shows the run's key";
    }
  }
}

}  // namespace
}  // namespace pellanova
