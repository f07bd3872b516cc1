/*
 * Drives the call handler of a headless shell directly and checks which calls run a command, which
 * are answered with an error and which get no answer at all. The fixture registers plugins whose
 * commands append to `ran` and adds two windows; call() then builds a request and collects the
 * reply in a shared Answer. Tests compare the outcome() text, which is what the page would
 * receive, and also `ran`, so a refused call that still executed its command would show up. The
 * bridge is attached to a shell before calls() is used on it.
 */
#include "bridge/call_handler.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/application_context.hpp"
#include "platform/headless/headless.hpp"
#include "bridge/attach.hpp"
#include "runtime/shell.hpp"

namespace pellanova {
namespace {

// WrongInvokeKeyDropsTheCall spells out near misses of this value, so the two must be changed
// together.
constexpr const char* key = "0123456789abcdefABCD";
// Has the scheme, host and default port of the login URL given to make_application_context; the
// differing path does not stop it from counting as local.
constexpr const char* local_page = "https://app.example.com";
constexpr const char* remote_page = "https://evil.example";

// A shell with the registered plugins' names, whose commands only record that they ran, and a
// window "main" (and "other") each holding a web view of the same label. Calls go straight to the
// call handler; the answers are collected.
class CallHandlerTest : public ::testing::Test {
 protected:
  CallHandlerTest()
      : context(make_application_context("https://app.example.com/auth/login", "http://localhost:3000/auth/login")),
        shell(context, platform, key, "") {
    attach_bridge(shell);
    // What is left out matters as much as what is listed: no "tray" plugin and no "activity_name"
    // command exist, and RefusalOutcomes expects a different error text for each of these gaps.
    const std::vector<std::pair<std::string, std::vector<std::string>>> plugins{
        {"path", {"join"}},
        {"event", {"listen"}},
        {"window", {"title", "set_title", "internal_toggle_maximize"}},
        {"webview", {"webview_size"}},
        {"app", {"version"}},
        {"resources", {"close"}},
        {"image", {"new"}},
        {"menu", {"new"}},
        {"__SHELL_CHANNEL__", {"fetch"}},
    };
    for (const auto& [name, commands] : plugins) {
      Plugin plugin{name, {}};
      for (const auto& command : commands) {
        // The plugin name is copied because the list it comes from ends with the constructor,
        // while the command lives on in the shell. The command name is read from the call, so
        // `ran` shows what the handler passed on: "title", not "plugin:window|title".
        plugin.add({command, [this, name](Invocation& call) -> Result<Reply> {
          ran.push_back(name + " " + call.command + " in " + call.webview->label);
          return Json("done");
        }});
      }
      // A fatal ASSERT returns from the enclosing function, which a constructor does not allow, so
      // a failed registration is only recorded here.
      EXPECT_TRUE(shell.register_plugin(std::move(plugin)));
    }
    for (const char* label : {"main", "other"}) {
      // Both windows are built alike, so when "other" is refused a command that "main" may run,
      // the label alone explains it. The records get no native view.
      auto window = std::make_shared<WindowRecord>();
      window->label = label;
      auto webview = std::make_shared<WebViewRecord>();
      webview->label = label;
      webview->window_label = label;
      window->webviews.push_back(webview);
      shell.add_window(window);
    }
  }

  // The count is kept beside the response because a second answer would overwrite the first and
  // otherwise go unnoticed.
  struct Answer {
    std::size_t count = 0;
    std::optional<InvokeResponse> response;
  };

  // The callback shares ownership of the Answer, so it stays valid however long the handler keeps
  // the callback. The tests read it as soon as this returns, which relies on the handler answering
  // before handle() comes back.
  std::shared_ptr<Answer> call(std::string command, std::string page = local_page, std::string webview = "main",
                               std::string invoke_key = key) {
    InvokeRequest request;
    request.command = std::move(command);
    request.page_url = std::move(page);
    request.webview_label = std::move(webview);
    request.invoke_key = std::move(invoke_key);
    auto answer = std::make_shared<Answer>();
    shell.calls().handle(std::move(request), [answer](InvokeResponse response) {
      ++answer->count;
      answer->response = std::move(response);
    });
    return answer;
  }

  // "ok <json>" or "error <json>" of the one answer.
  static std::string outcome(const Answer& answer) {
    // This check does not stop the function, so the missing response still has to be handled
    // before it is dereferenced below.
    EXPECT_EQ(answer.count, 1u);
    if (!answer.response) return "no answer";
    const auto& outcome = answer.response->outcome;
    if (auto* text = std::get_if<InvokeResponse::JsonText>(&outcome)) return "ok " + text->text;
    // dump() keeps the JSON quotes around a string, which is why the expected texts read error
    // "..." with the quotes included.
    if (auto* failure = std::get_if<InvokeResponse::Failure>(&outcome)) return "error " + failure->value.dump();
    return "bytes";
  }

  // The shell is constructed from context and platform, so both must be declared before it.
  // Members are initialised in this order and destroyed in reverse, which also makes the shell go
  // first.
  ApplicationContext context;
  platform::headless::HeadlessPlatform platform;
  Shell shell;
  std::vector<std::string> ran;
};

// The rows pin down the order of the checks: access comes before lookup. An unknown "greet" is
// "not found" for a local page but "not allowed by ACL" for a remote one, so a remote page cannot
// learn which commands exist.
TEST_F(CallHandlerTest, RefusalOutcomes) {
  struct Case {
    const char* command;
    const char* page;
    const char* webview;
    const char* outcome;
  };
  // Port 443 is the https default and equals no port, while 8443 or plain http makes another
  // origin. The "plugin:" prefix is case sensitive: "Plugin:window|title" is looked up whole, as
  // an application command. For the missing tray plugin, set_title passes the access check and
  // fails at lookup, while bogus already fails at access.
  const Case cases[] = {
      {"plugin:window|title", local_page, "main", R"(ok "done")"},
      {"plugin:window|internal_toggle_maximize", "https://app.example.com:443", "main", R"(ok "done")"},
      {"plugin:window|title", remote_page, "main", R"(error "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "https://app.example.com:8443", "main",
       R"(error "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "http://app.example.com", "main",
       R"(error "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", local_page, "other", R"(error "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", local_page, "gone", R"(error "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|set_title", local_page, "main", R"(error "Command plugin:window|set_title not allowed by ACL")"},
      {"plugin:window", local_page, "main", R"(error "Command plugin:window not allowed by ACL")"},
      {"plugin:window|title|x", local_page, "main", R"(error "Command plugin:window|title|x not allowed by ACL")"},
      {"Plugin:window|title", local_page, "main", R"(error "Command Plugin:window|title not found")"},
      {"Plugin:window|title", remote_page, "main", R"(error "Command Plugin:window|title not allowed by ACL")"},
      {"greet", local_page, "main", R"(error "Command greet not found")"},
      {"plugin", local_page, "main", R"(error "Command plugin not found")"},
      {"greet", remote_page, "main", R"(error "Command greet not allowed by ACL")"},
      {"plugin:tray|new", local_page, "main", R"(error "plugin tray not found")"},
      {"plugin:tray|set_title", local_page, "main", R"(error "plugin tray not found")"},
      {"plugin:tray|bogus", local_page, "main", R"(error "Command plugin:tray|bogus not allowed by ACL")"},
      {"plugin:window|activity_name", local_page, "main", R"(error "Command activity_name not found")"},
      {"plugin:log|log", local_page, "main", R"(error "Command plugin:log|log not allowed by ACL")"},
      {"plugin:__SHELL_CHANNEL__|fetch", local_page, "main", R"(ok "done")"},
      {"plugin:__SHELL_CHANNEL__|fetch", remote_page, "main",
       R"(error "Command plugin:__SHELL_CHANNEL__|fetch not allowed by ACL")"},
      {"plugin:__SHELL_CHANNEL__|fetch", "about:blank", "main",
       R"(error "Command plugin:__SHELL_CHANNEL__|fetch not allowed by ACL")"},
      {"plugin:event|listen", "http://localhost:3000", "main",
       R"(error "Command plugin:event|listen not allowed by ACL")"},
  };
  // The rows share one fixture, so `ran` grows across the table; the three rows expecting ok leave
  // three entries in row order.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(*call(c.command, c.page, c.webview)), c.outcome) << c.command << " from " << c.page;
  }
  // Only the allowed calls ran, and with the short command.
  EXPECT_EQ(ran, (std::vector<std::string>{"window title in main", "window internal_toggle_maximize in main",
                                           "__SHELL_CHANNEL__ fetch in main"}));
}

TEST_F(CallHandlerTest, RemoteRulesAdmitMatchingRemotePagesOnly) {
  // A table with remote rules (the shell reads the context's table): a remote page whose URL matches
  // a rule's pattern runs the command; any other remote page, and a local page for the remote rule,
  // is refused with the ACL text; the local rule still admits only local pages.
  auto any = support::Glob::compile("*");
  auto partner = acl::remote_context("https://*.partner.example/app/*");
  ASSERT_TRUE(any && partner);
  // A reference into the context the fixture's shell was already built on, so the rules added here
  // apply without building a new shell.
  auto& allowed = context.permissions.access.allowed;
  allowed["plugin:app|version"].push_back(acl::AccessRule{*partner, {*any}, {}});
  // Appended beside the existing rule for this command rather than replacing it, so a local page
  // and a partner page can both read the title. set_title gets no such rule and stays refused.
  allowed["plugin:window|title"].push_back(acl::AccessRule{*partner, {*any}, {}});
  struct Case {
    const char* command;
    const char* page;
    const char* outcome;
  };
  const Case cases[] = {
      {"plugin:app|version", "https://eu.partner.example/app/home", R"(ok "done")"},
      {"plugin:window|title", "https://eu.partner.example/app/", R"(ok "done")"},
      {"plugin:window|title", local_page, R"(ok "done")"},
      {"plugin:app|version", "https://eu.partner.example/other", R"(error "Command plugin:app|version not allowed by ACL")"},
      {"plugin:app|version", "http://eu.partner.example/app/home", R"(error "Command plugin:app|version not allowed by ACL")"},
      {"plugin:app|version", remote_page, R"(error "Command plugin:app|version not allowed by ACL")"},
      {"plugin:window|set_title", "https://eu.partner.example/app/home",
       R"(error "Command plugin:window|set_title not allowed by ACL")"},
      {"plugin:__SHELL_CHANNEL__|fetch", "https://eu.partner.example/app/home",
       R"(error "Command plugin:__SHELL_CHANNEL__|fetch not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(*call(c.command, c.page)), c.outcome) << c.command << " from " << c.page;
  }
  // The title appears twice because it was admitted once through the remote rule and once through
  // the local one.
  EXPECT_EQ(ran, (std::vector<std::string>{"app version in main", "window title in main", "window title in main"}));
}

TEST_F(CallHandlerTest, ShellOriginIsLocalInBothBackendForms) {
  // Headless defaults to the Linux form.
  EXPECT_EQ(outcome(*call("plugin:app|version", "shell://localhost")), R"(ok "done")");
  // The form belonging to the other backend is treated as an ordinary remote page.
  EXPECT_EQ(outcome(*call("plugin:app|version", "http://shell.localhost")),
            R"(error "Command plugin:app|version not allowed by ACL")");

  // The form depends on the platform object, so a second platform and shell are needed; they share
  // the fixture's context.
  platform::headless::HeadlessPlatform windows;
  windows.set_flavor(platform::headless::Flavor::Windows);
  Shell shell_on_windows(context, windows, key, "");
  attach_bridge(shell_on_windows);
  // Unlike the application's own URL, the shell host stays local with an explicit port such as
  // 8080, and over both http and https.
  EXPECT_TRUE(shell_on_windows.calls().classify("http://shell.localhost:8080/any").is_local());
  EXPECT_TRUE(shell_on_windows.calls().classify("https://shell.localhost").is_local());
  EXPECT_FALSE(shell_on_windows.calls().classify("shell://localhost").is_local());
  // Text that does not parse as a URL counts as not local instead of raising an error.
  EXPECT_FALSE(shell_on_windows.calls().classify("not a url").is_local());

  // A registration changes what a page that was already classified counts as.
  auto& calls = shell_on_windows.calls();
  // This first lookup is needed: a result remembered from before the registration would make the
  // check after it fail.
  EXPECT_FALSE(calls.classify("http://assets.localhost/").is_local());
  calls.schemes().add("assets");
  EXPECT_TRUE(calls.classify("http://assets.localhost/").is_local());
  EXPECT_EQ(calls.classify("https://elsewhere.example/").page_url, "https://elsewhere.example/");
}

TEST_F(CallHandlerTest, WrongInvokeKeyDropsTheCall) {
  // The last letter changed, one character short, one too many, and empty. A comparison that
  // stopped at the shorter length would accept the last three.
  for (std::string wrong : {"0123456789abcdefABCE", "0123456789abcdefABC", "0123456789abcdefABCDE", ""}) {
    ::testing::internal::CaptureStderr();
    auto answer = call("plugin:window|title", local_page, "main", wrong);
    // The remote page would be refused by the ACL too, yet it gets no answer either, which shows
    // that the key is checked before access.
    auto remote = call("plugin:window|title", remote_page, "main", wrong);
    auto line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer->count, 0u) << wrong;
    EXPECT_EQ(remote->count, 0u) << wrong;
    // One line per call, naming the key's global and never showing the run's key.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 2) << line;
    EXPECT_NE(line.find("__SHELL_INVOKE_KEY__"), std::string::npos) << line;
    // One of the wrong keys is the real key plus "E", so this also fails if the line merely echoes
    // the key it received.
    EXPECT_EQ(line.find(key), std::string::npos) << line;
  }
  EXPECT_TRUE(ran.empty());
}

// A call's body is read only once the call is admitted: a wrong key or a refusal never reads it, and an
// admitted call whose body cannot be read is answered with the reader's message.
TEST_F(CallHandlerTest, ReadsTheBodyOnlyOfAdmittedCalls) {
  struct Case {
    std::string command, page, invoke_key, outcome;
    int reads;
  };
  // Each row gets one step further: stopped at the key, stopped at the access check, then admitted
  // with a reader that fails.
  const std::vector<Case> cases = {
      {"plugin:window|title", remote_page, "wrong", "no answer", 0},
      {"plugin:window|set_title", local_page, key, "error \"Command plugin:window|set_title not allowed by ACL\"", 0},
      {"plugin:window|title", local_page, key, "error \"unreadable\"", 1},
  };
  for (const auto& c : cases) {
    int reads = 0;
    InvokeRequest request;
    request.command = c.command;
    request.page_url = c.page;
    request.webview_label = "main";
    request.invoke_key = c.invoke_key;
    // The counter is captured by reference, which works because the body is read, if at all,
    // before handle() returns.
    request.read_body = [&reads]() -> Result<InvokeBody> {
      ++reads;
      return failure("unreadable");
    };
    auto answer = std::make_shared<Answer>();
    ::testing::internal::CaptureStderr();
    // The request is handed over directly because call() sets no body reader. The captured stderr
    // is thrown away, which keeps the wrong-key line out of the test output.
    shell.calls().handle(std::move(request), [answer](InvokeResponse response) {
      ++answer->count;
      answer->response = std::move(response);
    });
    ::testing::internal::GetCapturedStderr();
    // outcome() expects exactly one answer, so it must not be called for the row that gets none.
    EXPECT_EQ(answer->response ? outcome(*answer) : "no answer", c.outcome) << c.command;
    EXPECT_EQ(reads, c.reads) << c.command;
  }
  // Holds for the admitted row as well: a body that cannot be read ends the call before its
  // command runs.
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace pellanova
