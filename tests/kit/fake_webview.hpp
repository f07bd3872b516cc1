#pragma once
// A web view without a window or an engine, for tests and benchmarks of the bridge that need one to be
// there: it keeps the scripts and navigations handed to it (or, for a benchmark, only counts them), and
// can be made to refuse scripts as a web view being torn down does. Tests of the whole shell use the
// headless platform's web view instead (shell_fixture.hpp).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview.hpp"
#include "runtime/shell.hpp"

namespace pellanova::testing {

struct FakeWebViewOptions {
  bool record = true;  // keep every script and navigation; else only count them
  std::string url;     // what url() answers
  bool calls_page_functions = false;  // offers page function calls (kept in `function_calls`)
  std::size_t bytes_evaluation_limit = 0;  // takes bytes for scripts up to this size (kept in `bytes_evaluations`)
};

// A script function handed bytes by a FakeWebView.
struct BytesEvaluation {
  platform::DocumentId document;
  std::string function;
  std::vector<std::uint8_t> bytes;
  bool operator==(const BytesEvaluation&) const = default;
};

// A call of a page function handed to a FakeWebView.
struct PageFunctionCall {
  platform::DocumentId document;
  std::string function;
  std::vector<std::string> arguments;
  bool operator==(const PageFunctionCall&) const = default;
};

class FakeWebView : public platform::WebView {
 public:
  using Options = FakeWebViewOptions;
  explicit FakeWebView(Options options = {}) : options_(std::move(options)) {}

  Result<void> evaluate_script(platform::DocumentId document, const std::string& script) override;
  bool calls_page_functions() const override { return options_.calls_page_functions; }
  Result<void> call_page_function(platform::DocumentId document, std::string_view function,
                                  std::vector<std::string> arguments) override;
  std::size_t bytes_evaluation_limit() const override { return options_.bytes_evaluation_limit; }
  Result<void> evaluate_with_bytes(platform::DocumentId document, const std::string& function,
                                   std::vector<std::uint8_t> bytes) override;
  Result<void> navigate(const std::string& url) override;
  void set_theme(Theme) override {}
  platform::PhysicalPosition position() const override { return {}; }
  platform::PhysicalSize size() const override { return {}; }
  std::string url() const override { return options_.url; }

  std::vector<std::string> scripts;      // kept when recording
  std::vector<std::string> navigations;  // kept when recording
  std::vector<PageFunctionCall> function_calls;  // kept when recording
  std::vector<BytesEvaluation> bytes_evaluations;  // kept when recording
  std::size_t script_count = 0;          // every script evaluated, recorded or not
  std::size_t script_bytes = 0;
  bool refuse = false;  // evaluate_script and call_page_function fail as a web view that is gone

 private:
  Options options_;
};

// The page's top-level document as the fake records start with it.
inline const platform::DocumentInfo kAppDocument{1, true, "https://app.example", "https://app.example/"};

// A web view record `label`, in the window of the same label, holding a FakeWebView; with `document`
// started (none: no document yet).
std::shared_ptr<WebViewRecord> fake_webview_record(const std::string& label, FakeWebView::Options options = {},
                                                   std::optional<platform::DocumentInfo> document = kAppDocument);
FakeWebView& fake_webview(WebViewRecord& record);

// Adds to `shell` a window record `label` with no native window, holding one fake web view record of
// the same label (fake_webview_record), and returns that web view record. For benchmarks of call
// handling that need no window; tests make windows through create_window (shell_fixture.hpp).
std::shared_ptr<WebViewRecord> add_fake_window(Shell& shell, const std::string& label,
                                               std::optional<platform::DocumentInfo> document = kAppDocument,
                                               FakeWebView::Options options = {});

}  // namespace pellanova::testing
