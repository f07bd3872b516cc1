/*
 * Implements a web view that runs nothing and keeps what it is handed, plus helpers that put it
 * into the records the shell works with. Script, page function and byte calls check `refuse`
 * first, so a refused call leaves no trace. With recording off, calls still succeed but only
 * scripts are counted.
 */
#include "tests/kit/fake_webview.hpp"

namespace pellanova::testing {

Result<void> FakeWebView::evaluate_script(platform::DocumentId, const std::string& script) {
  if (refuse) return platform::webview_is_gone();
  ++script_count;
  // Counted even when not recording: scripts of 10 and 20 bytes leave a count of 2 and 30 bytes,
  // with `scripts` empty.
  script_bytes += script.size();
  if (options_.record) scripts.push_back(script);
  return {};
}

Result<void> FakeWebView::call_page_function(platform::DocumentId document, std::string_view function,
                                             std::vector<std::string> arguments) {
  if (refuse) return platform::webview_is_gone();
  // The name is copied into a string of its own, since a view may not outlast the call.
  if (options_.record) function_calls.push_back({document, std::string(function), std::move(arguments)});
  return {};
}

Result<void> FakeWebView::evaluate_with_bytes(platform::DocumentId document, const std::string& function,
                                              std::vector<std::uint8_t> bytes) {
  if (refuse) return platform::webview_is_gone();
  if (options_.record) bytes_evaluations.push_back({document, function, std::move(bytes)});
  return {};
}

// Unlike the calls above, this ignores `refuse` and succeeds.
Result<void> FakeWebView::navigate(const std::string& url) {
  if (options_.record) navigations.push_back(url);
  return {};
}

std::shared_ptr<WebViewRecord> fake_webview_record(const std::string& label, FakeWebView::Options options,
                                                   std::optional<platform::DocumentInfo> document) {
  auto record = std::make_shared<WebViewRecord>();
  record->label = label;
  record->window_label = label;
  record->native = std::make_unique<FakeWebView>(std::move(options));
  if (document) record->documents.started(*document);
  return record;
}

// The cast is unchecked: the record's native view must be a FakeWebView, as fake_webview_record
// makes it.
FakeWebView& fake_webview(WebViewRecord& record) { return static_cast<FakeWebView&>(*record.native); }

std::shared_ptr<WebViewRecord> add_fake_window(Shell& shell, const std::string& label,
                                               std::optional<platform::DocumentInfo> document,
                                               FakeWebView::Options options) {
  auto window = std::make_shared<WindowRecord>();
  window->label = label;
  auto webview = fake_webview_record(label, std::move(options), std::move(document));
  // Attached before the window is moved into the shell; the returned pointer shares the same
  // record.
  window->webviews.push_back(webview);
  shell.add_window(std::move(window));
  return webview;
}

}  // namespace pellanova::testing
