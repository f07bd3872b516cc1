// The WebView2 web view of the Windows backend against the test double (fake_webview2.hpp), under Wine:
// what the backend sets up, the scheme requests and their answers, and whole calls through the real
// program's start-up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "app/app.hpp"
#include "tests/windows/fake_webview2.hpp"

namespace pellanova {
namespace {

using namespace platform;
using pellanova::Theme;  // not the Windows headers' one
using platform::win32::ComPtr;
namespace fake = testing::webview2;

struct QuietWindow final : WindowEvents {
  std::vector<DragDrop> drops;
  void resized(PhysicalSize) override {}
  void moved(PhysicalPosition) override {}
  void close_requested() override {}
  void destroyed() override {}
  void focus_changed(bool) override {}
  void scale_changed(double, PhysicalSize) override {}
  void theme_changed(Theme) override {}
  void drag_drop(const DragDrop& event) override { drops.push_back(event); }
};

// Keeps what the web view reports; scheme requests wait with their responders for the test.
struct Reports final : WebViewEvents {
  std::vector<std::pair<SchemeRequest, SchemeResponder>> requests;
  std::vector<std::pair<std::string, DocumentInfo>> messages;
  std::vector<std::string> documents;  // "started 1 top https://app.pellanova.com", "gone 1"
  int page_closes = 0;
  void scheme_request(SchemeRequest request, SchemeResponder respond) override {
    requests.emplace_back(std::move(request), std::move(respond));
  }
  void document_started(const DocumentInfo& d) override {
    documents.push_back("started " + std::to_string(d.id) + (d.top_level ? " top " : " frame ") + d.origin);
  }
  void document_gone(DocumentId document) override { documents.push_back("gone " + std::to_string(document)); }
  void message(std::string text, const DocumentInfo& source) override { messages.emplace_back(text, source); }
  void page_load_started(const std::string&) override {}
  void page_load_finished(const std::string&) override {}
  void close_requested_by_page() override { ++page_closes; }
};

// Runs the thread's messages until `done` holds or five seconds (or `milliseconds`) pass.
bool pump_until(const std::function<bool()>& done, ULONGLONG milliseconds = 5000) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  MSG message;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
  return true;
}

WebViewOptions main_options() {
  WebViewOptions options;
  options.label = "main";
  options.url = "https://app.pellanova.com/auth/login";
  options.data_folder = std::filesystem::path(L"C:\\users\\data\\com.dovask.pellanova");
  options.browser_arguments =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  options.document_start_scripts = {"first()", "second()", "third()"};
  options.custom_schemes = {"ipc", "shell"};
  options.theme = Theme::Dark;
  return options;
}

class WebView2Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = win32::create_platform(fake::engine(record_));
    ASSERT_TRUE(made) << made.error();
    platform_ = std::move(*made);
    WindowAttributes attributes;
    attributes.title = "Backend";
    auto window = platform_->create_window(attributes, window_events_);
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
  }

  std::unique_ptr<WebView> create(const WebViewOptions& options) {
    auto view = platform_->create_webview(*window_, options, reports_);
    EXPECT_TRUE(view) << view.error();
    return view ? std::move(*view) : nullptr;
  }

  // A request from the page through the backend's web resource handler (with a document token if given).
  ComPtr<fake::ResourceArgs> request(const std::string& uri, std::vector<std::uint8_t> body = {},
                                     const std::string& token = {}) {
    ComPtr<fake::ResourceArgs> args;
    args.Attach(new fake::ResourceArgs());
    args->request->uri = uri;
    args->request->method = "POST";
    args->request->headers = {{"Content-Type", "application/octet-stream"}, {"Origin", "https://app.pellanova.com"}};
    if (!token.empty()) args->request->headers.emplace_back("Shell-Document", token);
    args->request->body = std::move(body);
    record_.on_resource->Invoke(record_.webview.Get(), args.Get());
    return args;
  }

  fake::Record record_;
  std::unique_ptr<Platform> platform_;
  QuietWindow window_events_;
  Reports reports_;
  std::unique_ptr<Window> window_;
};

TEST_F(WebView2Backend, EnvironmentControllerSettingsScriptsAndFilters) {
  WebViewOptions options = main_options();
  options.incognito = true;
  options.user_agent = "Agent/1";
  options.background_color = Color{1, 2, 3, 255};
  options.browser_extensions = true;
  options.fluent_overlay_scrollbars = true;
  auto view = create(options);
  ASSERT_TRUE(view);

  EXPECT_EQ(record_.environments, 1);
  EXPECT_FALSE(record_.browser_folder.has_value());
  EXPECT_EQ(record_.user_data_folder, "C:\\users\\data\\com.dovask.pellanova");
  EXPECT_EQ(record_.arguments, options.browser_arguments);
  wchar_t language[LOCALE_NAME_MAX_LENGTH] = {};
  LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), language, LOCALE_NAME_MAX_LENGTH,
                   LOCALE_ALLOW_NEUTRAL_NAMES);
  EXPECT_EQ(record_.language, fake::narrow(language));
  EXPECT_FALSE(record_.language.empty());
  EXPECT_EQ(record_.extensions, TRUE);
  EXPECT_EQ(record_.scroll_bar_style, COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY);

  EXPECT_EQ(record_.in_private, true);
  ASSERT_TRUE(record_.background.has_value());
  EXPECT_EQ((std::array{record_.background->A, record_.background->R, record_.background->G, record_.background->B}),
            (std::array<BYTE, 4>{255, 1, 2, 3}));
  const std::map<std::string, std::string> settings = {
      {"IsStatusBarEnabled", "0"},       {"AreDefaultContextMenusEnabled", "1"}, {"IsZoomControlEnabled", "0"},
      {"AreDevToolsEnabled", "0"},       {"IsScriptEnabled", "1"},               {"UserAgent", "Agent/1"},
      {"AreBrowserAcceleratorKeysEnabled", "1"}, {"IsGeneralAutofillEnabled", "1"}, {"IsPinchZoomEnabled", "0"},
      {"IsSwipeNavigationEnabled", "0"}, {"IsNonClientRegionSupportEnabled", "1"},
  };
  EXPECT_EQ(record_.settings, settings);
  EXPECT_EQ(record_.scripts, options.document_start_scripts);
  EXPECT_EQ(record_.filters, (std::vector<std::string>{"http://ipc.localhost/* all documents",
                                                       "http://shell.localhost/* all documents"}));
  EXPECT_EQ(record_.color_schemes, std::vector{COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK});
  view->set_theme(Theme::Light);
  EXPECT_EQ(record_.color_schemes.back(), COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
  EXPECT_EQ(record_.navigations, std::vector<std::string>{options.url});
  EXPECT_EQ(record_.visible, true);
  EXPECT_TRUE(record_.focused);

  // The container fills the client area, named SHELL_WEBVIEW, and follows every resize.
  HWND container = FindWindowExW(GetParent(record_.parent), nullptr, L"SHELL_WEBVIEW", nullptr);
  EXPECT_EQ(container, record_.parent);
  const PhysicalSize client = window_->inner_size();
  EXPECT_EQ(record_.bounds.right, static_cast<LONG>(client.width));
  EXPECT_EQ(record_.bounds.bottom, static_cast<LONG>(client.height));
  ASSERT_TRUE(window_->apply(window_change::Size{{640, 480, true}}));
  EXPECT_EQ(record_.bounds.right, 640);
  EXPECT_EQ(record_.bounds.bottom, 480);
}

TEST_F(WebView2Backend, EnvironmentsAreSharedByDataFolderAndEngineErrorsAreReported) {
  auto first = create(main_options());
  auto second = create(main_options());
  EXPECT_EQ(record_.environments, 1);
  WebViewOptions other = main_options();
  other.data_folder = std::filesystem::path(L"C:\\other");
  other.https_schemes = true;
  record_.filters.clear();
  auto third = create(other);
  EXPECT_EQ(record_.environments, 2);
  EXPECT_EQ(record_.filters, (std::vector<std::string>{"https://ipc.localhost/* all documents",
                                                       "https://shell.localhost/* all documents"}));

  auto failing = win32::create_platform(win32::WebView2Engine{
      [] { return true; }, [](auto...) -> long { return E_ACCESSDENIED; }});
  ASSERT_TRUE(failing);
  WindowAttributes attributes;
  QuietWindow events;
  auto window = (*failing)->create_window(attributes, events);
  ASSERT_TRUE(window);
  auto view = (*failing)->create_webview(**window, main_options(), reports_);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().substr(0, 10), "0x80070005") << view.error();
}

TEST_F(WebView2Backend, SchemeRequestsAndTheirAnswers) {
  auto view = create(main_options());
  ASSERT_TRUE(view && record_.on_resource);

  // Other hosts stay the engine's.
  auto elsewhere = request("https://app.pellanova.com/app.js");
  EXPECT_TRUE(reports_.requests.empty());
  EXPECT_EQ(elsewhere->deferral->completions, 0);

  // An 8 MiB body arrives whole; its answer, completed on a worker thread, arrives through the deferral.
  std::vector<std::uint8_t> big(8 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  auto args = request("http://ipc.localhost/plugin%3Abench%7Cbytes?x=1", big);
  ASSERT_EQ(reports_.requests.size(), 1u);
  const SchemeRequest& seen = reports_.requests[0].first;
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.url, "http://ipc.localhost/plugin%3Abench%7Cbytes?x=1");
  EXPECT_EQ(seen.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Content-Type", "application/octet-stream"}, {"Origin", "https://app.pellanova.com"}}));
  EXPECT_TRUE(seen.body == big);
  EXPECT_EQ(args->deferral->completions, 0);
  std::thread([respond = std::move(reports_.requests[0].second), big]() mutable {
    respond(SchemeResponse{200, {{"Content-Type", "application/octet-stream"}, {"Shell-Response", "ok"}}, big});
  }).join();
  ASSERT_TRUE(pump_until([&] { return args->answer() != nullptr; }));
  const fake::Response& answer = *args->answer();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.reason, "OK");
  EXPECT_EQ(answer.headers, "Content-Type: application/octet-stream\r\nShell-Response: ok\r\n");
  EXPECT_TRUE(answer.body == big);

  // A responder released unanswered fails the request: an answer without the cross-origin headers,
  // which the page's fetch sees as a network failure.
  auto unanswered = request("http://shell.localhost/index.html");
  ASSERT_EQ(reports_.requests.size(), 2u);
  reports_.requests.clear();
  ASSERT_TRUE(pump_until([&] { return unanswered->answer() != nullptr; }));
  EXPECT_EQ(unanswered->answer()->status, 403);
  EXPECT_EQ(unanswered->answer()->headers, "");

  // A body larger than the shell takes is read only to one byte past it (the shell refuses it as too large).
  auto huge = request("http://ipc.localhost/plugin%3Aapp%7Cversion", std::vector<std::uint8_t>(kSchemeBodyLimit + 200000));
  ASSERT_EQ(reports_.requests.size(), 1u);
  EXPECT_EQ(reports_.requests[0].first.body.size(), kSchemeBodyLimit + 1);
  EXPECT_EQ(huge->deferral->completions, 0);
  reports_.requests.clear();
}

TEST_F(WebView2Backend, MessagesNewWindowsAndThePagesClose) {
  auto view = create(main_options());
  ASSERT_TRUE(view && record_.on_message && record_.on_new_window && record_.on_close);

  // Each committed top-level load replaces the document; messages come from the current one, scripts
  // run only in the document they are addressed to.
  const auto load = [&](const char* url) { fake::load(record_, url); };
  const auto post = [&](const char* text) {
    ComPtr<fake::MessageArgs> message;
    message.Attach(new fake::MessageArgs(record_.source, text));
    record_.on_message->Invoke(record_.webview.Get(), message.Get());
  };
  post("before any document");
  load("https://app.pellanova.com/auth/login");
  post(R"({"cmd":"x"})");
  ASSERT_TRUE(view->evaluate_script(1, "answer(1)"));
  load("about:blank");
  post("from the blank page");
  EXPECT_FALSE(view->evaluate_script(1, "answer(2)"));
  ASSERT_TRUE(view->evaluate_script(2, "answer(3)"));
  EXPECT_EQ(reports_.documents, (std::vector<std::string>{"started 1 top https://app.pellanova.com", "gone 1",
                                                          "started 2 top null"}));
  ASSERT_EQ(reports_.messages.size(), 2u);
  EXPECT_EQ(reports_.messages[0].first, R"({"cmd":"x"})");
  EXPECT_EQ(reports_.messages[0].second.id, 1u);
  EXPECT_EQ(reports_.messages[0].second.origin, "https://app.pellanova.com");
  EXPECT_EQ(reports_.messages[0].second.url, "https://app.pellanova.com/auth/login");
  EXPECT_EQ(reports_.messages[1].second.id, 2u);
  EXPECT_EQ(reports_.messages[1].second.origin, "null");
  EXPECT_EQ(record_.executed, (std::vector<std::string>{"answer(1)", "answer(3)"}));

  ComPtr<fake::NewWindowArgs> new_window;
  new_window.Attach(new fake::NewWindowArgs());
  record_.on_new_window->Invoke(record_.webview.Get(), new_window.Get());
  EXPECT_EQ(new_window->handled, true);
  EXPECT_FALSE(new_window->new_window_set);

  HWND window = GetParent(record_.parent);
  record_.on_close->Invoke(record_.webview.Get(), nullptr);
  ASSERT_TRUE(pump_until([&] { return reports_.page_closes == 1; }));
  EXPECT_TRUE(record_.closed);
  EXPECT_EQ(FindWindowExW(window, nullptr, L"SHELL_WEBVIEW", nullptr), nullptr);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(reports_.documents.back(), "gone 2");
  EXPECT_FALSE(view->evaluate_script(2, "answer(4)"));
}

TEST_F(WebView2Backend, EachFrameIsADocumentOfItsOwn) {
  auto view = create(main_options());
  ASSERT_TRUE(view && record_.on_frame_created);
  fake::load(record_);  // the top-level document, 1
  auto pay = fake::create_frame(record_);
  auto data = fake::create_frame(record_);
  pay->post("before its first document");
  pay->load("https://pay.example/checkout");
  data->load("data:text/html,<p>x</p>");
  pay->post("from pay");
  data->post("from data");

  // Scripts run in the addressed document's frame only.
  ASSERT_TRUE(view->evaluate_script(2, "to pay"));
  ASSERT_TRUE(view->evaluate_script(1, "to top"));
  EXPECT_EQ(pay->executed, std::vector<std::string>{"to pay"});
  EXPECT_TRUE(data->executed.empty());
  EXPECT_EQ(record_.executed, std::vector<std::string>{"to top"});

  // A navigation in the frame replaces its document; its end ends it; the old ones get nothing.
  pay->load("https://pay.example/done");
  EXPECT_FALSE(view->evaluate_script(2, "late"));
  pay->destroy();
  pay->post("after its end");
  EXPECT_FALSE(view->evaluate_script(4, "later"));
  EXPECT_EQ(pay->executed, std::vector<std::string>{"to pay"});

  // A top-level load ends every frame's document with the top-level one.
  fake::load(record_);
  EXPECT_FALSE(view->evaluate_script(3, "to data"));
  EXPECT_TRUE(data->executed.empty());
  EXPECT_EQ(reports_.documents,
            (std::vector<std::string>{"started 1 top https://app.pellanova.com", "started 2 frame https://pay.example",
                                      "started 3 frame null", "gone 2", "started 4 frame https://pay.example", "gone 4",
                                      "gone 3", "gone 1", "started 5 top https://app.pellanova.com"}));
  ASSERT_EQ(reports_.messages.size(), 2u);
  EXPECT_EQ(reports_.messages[0].first, "from pay");
  EXPECT_EQ(reports_.messages[0].second.id, 2u);
  EXPECT_FALSE(reports_.messages[0].second.top_level);
  EXPECT_EQ(reports_.messages[0].second.origin, "https://pay.example");
  EXPECT_EQ(reports_.messages[0].second.url, "https://pay.example/checkout");
  EXPECT_EQ(reports_.messages[1].second.id, 3u);
  EXPECT_EQ(reports_.messages[1].second.origin, "null");

  // A sandboxed document, whose URL does not show its opaque origin, says so before its page runs: it is
  // reported again with "null", once, and its messages carry that origin.
  auto sandboxed = fake::create_frame(record_);
  sandboxed->load("https://app.pellanova.com/sandboxed");
  sandboxed->post("__SHELL_OPAQUE_ORIGIN__");
  sandboxed->post("__SHELL_OPAQUE_ORIGIN__");
  sandboxed->post("from the sandbox");
  EXPECT_EQ(std::vector(reports_.documents.end() - 2, reports_.documents.end()),
            (std::vector<std::string>{"started 6 frame https://app.pellanova.com", "started 6 frame null"}));
  ASSERT_EQ(reports_.messages.size(), 3u);
  EXPECT_EQ(reports_.messages[2].first, "from the sandbox");
  EXPECT_EQ(reports_.messages[2].second.origin, "null");
}

// A frame of another origin (a payment provider's, say) calls too: the filters reach its requests, which
// would otherwise go to the network with the call's headers and body. A runtime without request source
// kinds gets the older filters.
TEST_F(WebView2Backend, FramesOfEveryOriginReachTheHandler) {
  auto view = create(main_options());
  ASSERT_TRUE(view);
  auto args = fake::raise_request(record_, {"http://ipc.localhost/plugin%3Aapp%7Cversion", "POST",
                                            {{"Origin", "https://pay.example"}}, {}, true});
  ASSERT_EQ(reports_.requests.size(), 1u);
  EXPECT_EQ(reports_.requests[0].first.url, "http://ipc.localhost/plugin%3Aapp%7Cversion");
  EXPECT_TRUE(record_.network.empty());

  fake::Record older;
  older.offers_request_source_kinds = false;
  auto made = win32::create_platform(fake::engine(older));
  ASSERT_TRUE(made);
  QuietWindow events;
  auto window = (*made)->create_window(WindowAttributes{}, events);
  ASSERT_TRUE(window);
  auto older_view = (*made)->create_webview(**window, main_options(), reports_);
  ASSERT_TRUE(older_view) << older_view.error();
  EXPECT_EQ(older.filters, (std::vector<std::string>{"http://ipc.localhost/* all", "http://shell.localhost/* all"}));
}

// The engine adds document-creation scripts asynchronously: the first page loads only once all are in
// place (else it could run without window.ipc and the bridge); an engine's refusal fails the creation.
TEST_F(WebView2Backend, TheFirstPageWaitsForTheDocumentCreationScripts) {
  auto view = create(main_options());
  ASSERT_TRUE(view);
  EXPECT_EQ(record_.navigation_scripts, std::vector<std::size_t>{3});
  record_.script_result = E_ACCESSDENIED;
  auto refused = platform_->create_webview(*window_, main_options(), reports_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().substr(0, 10), "0x80070005") << refused.error();
  EXPECT_EQ(record_.navigations.size(), 1u);
}

// From a top-level navigation's start the engine runs scripts in the incoming document (perhaps another
// site's): the current document's answers are dropped, not run there. A navigation that ends without a
// commit leaves the current document addressed.
TEST_F(WebView2Backend, ScriptsNeverRunInTheIncomingDocument) {
  auto view = create(main_options());
  ASSERT_TRUE(view);
  fake::load(record_);  // document 1, the login page
  fake::start_navigation(record_, "https://elsewhere.example/");
  EXPECT_TRUE(view->evaluate_script(1, "secret for the login page"));
  fake::commit_navigation(record_);
  fake::complete_navigation(record_, true);
  EXPECT_TRUE(std::ranges::none_of(record_.executed_in, [](const auto& run) { return run.first == 2; }));

  fake::start_navigation(record_, "https://elsewhere.example/download");
  fake::complete_navigation(record_, false);  // cancelled, or a download: no new document
  ASSERT_TRUE(view->evaluate_script(2, "still here"));
  EXPECT_EQ(record_.executed_in.back(), (std::pair<int, std::string>{2, "still here"}));
  EXPECT_EQ(reports_.documents, (std::vector<std::string>{"started 1 top https://app.pellanova.com", "gone 1",
                                                          "started 2 top https://elsewhere.example"}));
}

// Web messages are not ordered with navigation events: one the login page posted that arrives after
// another site's document replaced it is dropped, never credited to that document.
TEST_F(WebView2Backend, AMessageOfAReplacedDocumentIsDropped) {
  auto view = create(main_options());
  ASSERT_TRUE(view);
  fake::load(record_);
  fake::post_message(record_, "from the login page");
  fake::load(record_, "https://elsewhere.example/");
  fake::post_message(record_, "from elsewhere");
  bool delivered = false;
  fake::later([&] { delivered = true; });
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(pump_until([&] { return delivered; }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(reports_.messages.size(), 1u);
  EXPECT_EQ(reports_.messages[0].first, "from elsewhere");
  EXPECT_EQ(reports_.messages[0].second.id, 2u);
  EXPECT_EQ(std::ranges::count(err, '\n'), 1) << err;
}

// Keys typed into the page go to the engine's window in another process: the menu's accelerators are
// matched through AcceleratorKeyPressed, and run the item as a click does; other keys stay the page's.
TEST_F(WebView2Backend, MenuAcceleratorsWorkWhileThePageHasTheFocus) {
  MenuSpec save;
  save.id = "save";
  save.text = "&Save";
  save.accelerator = MenuAccelerator{2, "S"};
  MenuSpec file;
  file.kind = MenuSpec::Kind::Submenu;
  file.text = "&File";
  file.children = {save};
  MenuSpec bar;
  bar.kind = MenuSpec::Kind::Menu;
  bar.children = {file};
  std::vector<std::string> picked;
  ASSERT_TRUE(window_->set_menu(bar, [&](const std::string& id) { picked.push_back(id); }));
  auto view = create(main_options());
  ASSERT_TRUE(view && record_.on_accelerator);

  BYTE keys[256] = {};
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  EXPECT_EQ(fake::press_key(record_, 'S'), true);
  EXPECT_EQ(fake::press_key(record_, 'S', COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP), std::nullopt);
  EXPECT_EQ(fake::press_key(record_, 'T'), std::nullopt);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(fake::press_key(record_, 'S'), std::nullopt);
  ASSERT_TRUE(pump_until([&] { return !picked.empty(); }));
  pump_until([] { return false; }, 100);
  EXPECT_EQ(picked, std::vector<std::string>{"save"});
}

// Every answer is a response: a status the shell has no phrase for gets one (the runtime refuses an
// empty reason phrase), and a response the engine cannot make becomes a fixed 500, never the network.
TEST_F(WebView2Backend, EveryAnswerIsAResponseNeverTheNetwork) {
  auto view = create(main_options());
  ASSERT_TRUE(view);
  auto teapot = request("http://ipc.localhost/x");
  auto refused = request("http://ipc.localhost/y");
  ASSERT_EQ(reports_.requests.size(), 2u);
  reports_.requests[0].second(SchemeResponse{418, {}, {}});
  ASSERT_TRUE(pump_until([&] { return teapot->deferral->completions > 0; }));
  ASSERT_NE(teapot->answer(), nullptr);
  EXPECT_EQ(teapot->answer()->status, 418);
  EXPECT_FALSE(teapot->answer()->reason.empty());
  record_.refused_responses = 1;
  reports_.requests[1].second(SchemeResponse{200, {{"Shell-Response", "ok"}}, {'1'}});
  ASSERT_TRUE(pump_until([&] { return refused->deferral->completions > 0; }));
  EXPECT_FALSE(refused->sent_to_network());
  ASSERT_NE(refused->answer(), nullptr);
  EXPECT_EQ(refused->answer()->status, 500);
  EXPECT_EQ(refused->answer()->reason, "Internal Server Error");
}

// The engine takes opaque and fully transparent background colours only: the platform says so, and the
// portable code refuses the others (tests/plugins/window_plugin_test.cpp). A colour the engine refuses all
// the same is the command's error in the engine's words, not a success for a colour never shown.
TEST_F(WebView2Backend, ABackgroundColourTheEngineRefusesIsAnError) {
  EXPECT_FALSE(platform_->webview_takes_translucent_background());
  auto view = create(main_options());
  ASSERT_TRUE(view);
  auto half = view->apply(webview_change::BackgroundColor{Color{1, 2, 3, 128}});
  ASSERT_FALSE(half);
  EXPECT_TRUE(half.error().starts_with("the web view refused the background colour: 0x80070057")) << half.error();
  ASSERT_TRUE(view->apply(webview_change::BackgroundColor{Color{1, 2, 3, 0}}));
  ASSERT_TRUE(record_.background);
  EXPECT_EQ(record_.background->A, 0);
}

// The engine places its pop-ups (dropdowns, dialogs) and accessibility by the window: it hears of moves.
TEST_F(WebView2Backend, TheEngineHearsThatTheWindowMoved) {
  auto view = create(main_options());
  ASSERT_TRUE(view);
  const int before = record_.parent_moves;
  ASSERT_TRUE(window_->apply(window_change::Position{{120, 80, true}}));
  EXPECT_GT(record_.parent_moves, before);
}

// The program may end while the engine still makes a controller: its completion, coming later, finds the
// creation given up and closes the controller (it wrote into a finished call's frame before).
TEST_F(WebView2Backend, AControllerThatComesAfterTheProgramEndedIsClosed) {
  record_.hold_controller = true;
  PostQuitMessage(0);
  auto view = platform_->create_webview(*window_, main_options(), reports_);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "the program is ending");
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // posted again for the outer loop
  ASSERT_EQ(record_.held.size(), 1u);
  record_.held[0]();
  EXPECT_TRUE(pump_until([&] { return record_.closed; }));
}

TEST_F(WebView2Backend, FileDropsBecomeTheWindowsDragEvents) {
  auto view = create(main_options());
  ASSERT_TRUE(view && record_.engine_window);
  // The engine's window now carries our drop target (the engine's own was revoked).
  auto* target = static_cast<IDropTarget*>(GetPropW(record_.engine_window, L"OleDropTargetInterface"));
  ASSERT_NE(target, nullptr);
  ComPtr<IDataObject> files;
  files.Attach(new fake::DraggedFiles({L"C:\\files\\a.txt", L"C:\\files\\b \u00e9.png"}));
  POINT origin{0, 0};
  ClientToScreen(record_.parent, &origin);
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(files.Get(), 0, POINTL{origin.x + 10, origin.y + 20}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  target->DragOver(0, POINTL{origin.x + 30, origin.y + 40}, &effect);
  target->DragLeave();
  target->DragEnter(files.Get(), 0, POINTL{origin.x + 10, origin.y + 20}, &effect);
  target->Drop(files.Get(), 0, POINTL{origin.x + 50, origin.y + 60}, &effect);

  using Kind = DragDrop::Kind;
  const std::vector<std::string> paths = {"C:\\files\\a.txt", "C:\\files\\b \u00e9.png"};
  const std::vector<DragDrop> expected = {
      {Kind::Enter, paths, 10, 20}, {Kind::Over, {}, 30, 40}, {Kind::Leave, {}, 0, 0},
      {Kind::Enter, paths, 10, 20}, {Kind::Drop, paths, 50, 60}};
  ASSERT_EQ(window_events_.drops.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window_events_.drops[i].kind, expected[i].kind);
    EXPECT_EQ(window_events_.drops[i].paths, expected[i].paths);
    if (expected[i].kind != Kind::Leave) {
      EXPECT_EQ(window_events_.drops[i].x, expected[i].x);
      EXPECT_EQ(window_events_.drops[i].y, expected[i].y);
    }
  }
}

// ---- whole calls through the program's own start-up ----

// Polls on the loop until `ready` holds, then runs `then` (once); gives up after ten seconds.
void when(EventLoop& loop, std::function<bool()> ready, std::function<void()> then, int tries = 500) {
  if (ready()) {
    then();
    return;
  }
  if (tries == 0) {
    ADD_FAILURE() << "timed out";
    PostMessageW(FindWindowW(L"Window Class", L"Pellanova"), WM_CLOSE, 0, 0);
    return;
  }
  loop.post_delayed(std::chrono::milliseconds(20), [&loop, ready = std::move(ready), then = std::move(then), tries]() mutable {
    when(loop, std::move(ready), std::move(then), tries - 1);
  });
}

// A call of the HTTP route as the page's bridge sends it, from the application's origin.
ComPtr<fake::ResourceArgs> ipc_call(fake::Record& record, const std::string& command, const std::string& key,
                                    const std::string& body = "{}", const std::string& token = {}) {
  ComPtr<fake::ResourceArgs> args;
  args.Attach(new fake::ResourceArgs());
  args->request->uri = "http://ipc.localhost/" + command;
  args->request->method = "POST";
  args->request->headers = {{"Content-Type", "application/json"}, {"Origin", "https://app.pellanova.com"},
                            {"Shell-Callback", "1"}, {"Shell-Error", "2"}, {"Shell-Invoke-Key", key}};
  if (!token.empty()) args->request->headers.emplace_back("Shell-Document", token);
  args->request->body.assign(body.begin(), body.end());
  record.on_resource->Invoke(record.webview.Get(), args.Get());
  return args;
}

// A call of the message route, as the page's bridge posts it.
std::string posted_call(const std::string& command, int callback, const nlohmann::json& payload, const std::string& key) {
  return nlohmann::json{{"cmd", command},     {"callback", callback}, {"error", callback + 1},
                        {"payload", payload}, {"options", nullptr},   {"__SHELL_INVOKE_KEY__", key}}
      .dump();
}

// The invoke key, from the invoke initialization script the program gave the engine.
std::string invoke_key(const fake::Record& record) {
  std::smatch found;
  const std::regex pattern(R"(__SHELL_INVOKE_KEY__ = ("[^"]+"))");
  for (const auto& script : record.scripts) {
    if (std::regex_search(script, found, pattern)) return nlohmann::json::parse(found[1].str()).get<std::string>();
  }
  return {};
}

bool any_contains(const std::vector<std::string>& scripts, std::string_view part) {
  return std::ranges::any_of(scripts, [&](const std::string& script) { return script.find(part) != std::string::npos; });
}

// The program's own start-up (app::run) on the backend with the test double.
class WebView2Program : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = win32::create_platform(fake::engine(record));
    ASSERT_TRUE(made) << made.error();
    platform_ = std::move(*made);
  }
  // A message from the top-level document (the login page).
  void top_posts(const std::string& text) {
    ComPtr<fake::MessageArgs> message;
    message.Attach(new fake::MessageArgs("https://app.pellanova.com/auth/login", text));
    record.on_message->Invoke(record.webview.Get(), message.Get());
  }

  fake::Record record;
  std::unique_ptr<Platform> platform_;
};

TEST_F(WebView2Program, CallsOnBothRoutesThroughTheRealStartUp) {
  Platform& platform = *platform_;
  EventLoop& loop = platform.loop();
  std::string key;
  std::vector<ComPtr<fake::ResourceArgs>> calls;
  const auto call = [&](const std::string& command, const std::string& with_key) {
    calls.push_back(ipc_call(record, command, with_key));
  };
  const auto answered = [&](std::size_t count) {
    return [&, count] { return std::ranges::count_if(calls, [](auto& c) { return c->answer() != nullptr; }) >= static_cast<long>(count); };
  };

  when(loop, [&] { return record.on_resource && !record.navigations.empty(); }, [&] {
    key = invoke_key(record);
    ASSERT_EQ(key.size(), 20u);
    fake::load(record);  // the login page's document
    call("plugin%3Aapp%7Cversion", key);
    call("plugin%3Awindow%7Ccreate", key);
    call("plugin%3Aapp%7Cversion", key.substr(1) + "x");
    top_posts(posted_call("plugin:app|version", 7, nlohmann::json::object(), key));
    when(loop, answered(2), [&] {
      // Closing the window ends the program.
      PostMessageW(FindWindowW(L"Window Class", L"Pellanova"), WM_CLOSE, 0, 0);
    });
  });
  EXPECT_EQ(app::run(platform), 0);

  ASSERT_EQ(calls.size(), 3u);
  const fake::Response* version = calls[0]->answer();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->status, 200);
  EXPECT_EQ(std::string(version->body.begin(), version->body.end()), "\"0.1.0\"");
  EXPECT_NE(version->headers.find("Content-Type: application/json\r\n"), std::string::npos) << version->headers;
  const fake::Response* refused = calls[1]->answer();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(std::string(refused->body.begin(), refused->body.end()),
            "\"Command plugin:window|create not allowed by ACL\"");
  EXPECT_EQ(calls[2]->answer(), nullptr);
  EXPECT_EQ(calls[2]->deferral->completions, 0);
  EXPECT_NE(std::ranges::find(record.executed, R"(window.__SHELL_INTERNALS__.runCallback(7, "0.1.0"))"),
            record.executed.end());
  EXPECT_EQ(record.filters, (std::vector<std::string>{"http://ipc.localhost/* all documents",
                                                      "http://shell.localhost/* all documents"}));
}

// The two things only a real machine decides, both ways: a request without Origin (its token's document
// decides), and a CORS preflight that reaches the handler (answered) or not (the page's fetch fails once
// and its sender takes the message route, where the engine names the poster).
TEST_F(WebView2Program, CallsWithoutOriginAndWithOrWithoutAPreflight) {
  Platform& platform = *platform_;
  EventLoop& loop = platform.loop();
  record.sends_origin = false;
  std::string key;
  const std::string token = "0123456789abcdef.d";
  std::shared_ptr<fake::Fetch> answered, failed;
  const auto fetch = [&] {
    return fake::cors_fetch(record, {"http://ipc.localhost/plugin%3Aapp%7Cversion", "POST",
                                     {{"Content-Type", "application/json"}, {"Origin", "https://app.pellanova.com"},
                                      {"Shell-Callback", "1"}, {"Shell-Error", "2"}, {"Shell-Invoke-Key", key},
                                      {"Shell-Document", token}},
                                     {'{', '}'}});
  };
  when(loop, [&] { return record.on_resource && !record.navigations.empty(); }, [&] {
    key = invoke_key(record);
    fake::load(record);
    top_posts("__SHELL_DOCUMENT__:" + token);
    answered = fetch();
    when(loop, [&] { return answered->done(); }, [&] {
      record.preflight_reaches_handler = false;
      failed = fetch();
      top_posts(posted_call("plugin:app|version", 7, nlohmann::json::object(), key));
      when(loop, [&] { return any_contains(record.executed, "runCallback(7"); },
           [] { PostMessageW(FindWindowW(L"Window Class", L"Pellanova"), WM_CLOSE, 0, 0); });
    });
  });
  EXPECT_EQ(app::run(platform), 0);

  ASSERT_TRUE(answered && answered->preflight && answered->request);
  ASSERT_NE(answered->preflight->answer(), nullptr);
  EXPECT_EQ(answered->preflight->answer()->status, 200);
  ASSERT_NE(answered->request->answer(), nullptr);
  const auto& body = answered->request->answer()->body;
  EXPECT_EQ(std::string(body.begin(), body.end()), "\"0.1.0\"");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->failed);
  EXPECT_EQ(record.network, std::vector<std::string>{"OPTIONS http://ipc.localhost/plugin%3Aapp%7Cversion"});
  EXPECT_TRUE(any_contains(record.executed, R"(runCallback(7, "0.1.0"))"));
}

// Frames through the whole program: answers reach the calling frame only, events only the frames that
// listen, and a frame's end takes its listeners with it (a close listener no longer keeps the window).
TEST_F(WebView2Program, FramesGetTheirOwnAnswersAndEvents) {
  Platform& platform = *platform_;
  EventLoop& loop = platform.loop();
  std::string key;
  ComPtr<fake::Frame> listening, quiet, sandboxed;
  std::vector<ComPtr<fake::ResourceArgs>> calls;
  const std::string token = "0123456789abcdef.d";
  const auto close_window = [] { PostMessageW(FindWindowW(L"Window Class", L"Pellanova"), WM_CLOSE, 0, 0); };
  // A step that never comes ends the run (a listener left behind would keep the window open for good).
  const auto then = [&](std::function<bool()> ready, std::function<void()> next) {
    auto tries = std::make_shared<int>(250);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&loop, ready, next, tries, weak = std::weak_ptr(poll)] {
      if (ready()) return next();
      if (--*tries == 0) {
        ADD_FAILURE() << "timed out";
        return loop.exit(3);
      }
      if (auto again = weak.lock()) loop.post_delayed(std::chrono::milliseconds(20), [again] { (*again)(); });
    };
    loop.post([poll] { (*poll)(); });
  };

  then([&] { return record.on_frame_created && !record.navigations.empty(); }, [&] {
    key = invoke_key(record);
    fake::load(record);
    listening = fake::create_frame(record);
    quiet = fake::create_frame(record);
    sandboxed = fake::create_frame(record);
    listening->load("https://app.pellanova.com/panel");
    quiet->load("https://app.pellanova.com/other");
    sandboxed->load("https://app.pellanova.com/sandboxed");
    sandboxed->post("__SHELL_OPAQUE_ORIGIN__");
    sandboxed->post(posted_call("plugin:app|version", 11, nlohmann::json::object(), key));
    listening->post(posted_call("plugin:app|version", 7, nlohmann::json::object(), key));
    // The engine may deliver the frame's calls before its announcement: they wait for it in the shell.
    calls.push_back(ipc_call(record, "plugin%3Aevent%7Clisten", key,
                             R"({"event":"ping","target":{"kind":"Any"},"handler":5})", token));
    calls.push_back(ipc_call(record, "plugin%3Aevent%7Clisten", key,
                             R"({"event":"shell://close-requested","target":{"kind":"Window","label":"main"},"handler":6})",
                             token));
    listening->post("__SHELL_DOCUMENT__:" + token);
    then([&] { return std::ranges::all_of(calls, [](auto& c) { return c->answer() != nullptr; }); }, [&] {
      top_posts(posted_call("plugin:event|emit", 9, {{"event", "ping"}, {"payload", 1}}, key));
      then([&] { return any_contains(listening->executed, "event: 'ping'"); }, [&] {
        close_window();  // kept open by the frame's close listener, which hears of it
        then([&] { return any_contains(listening->executed, "event: 'shell://close-requested'"); }, [&] {
          listening->destroy();
          close_window();  // its listener is gone with it: the window closes and the program ends
          then([] { return false; }, [] {});
        });
      });
    });
  });
  EXPECT_EQ(app::run(platform), 0);

  ASSERT_TRUE(listening && quiet);
  EXPECT_TRUE(any_contains(listening->executed, R"(runCallback(7, "0.1.0"))"));
  // The sandboxed frame of the application's own site is remote.
  EXPECT_EQ(sandboxed->executed, std::vector<std::string>{
                                     R"(window.__SHELL_INTERNALS__.runCallback(12, "Command plugin:app|version not allowed by ACL"))"});
  for (const auto& call : calls) {
    ASSERT_NE(call->answer(), nullptr);
    EXPECT_EQ(call->answer()->status, 200);
  }
  EXPECT_TRUE(quiet->executed.empty());
  EXPECT_FALSE(any_contains(record.executed, "runCallback(7"));
  EXPECT_FALSE(any_contains(record.executed, "event: 'ping'"));
  EXPECT_TRUE(any_contains(record.executed, "runCallback(9"));
}

// A document that runs no script (a text file in a frame, a page served with `Content-Security-Policy:
// sandbox` at the top) posts nothing and announces nothing, yet it replaces the frame's or the page's
// document all the same: the engine raises ContentLoading for every committed load. The listeners of the
// documents it replaced no longer keep the window open.
TEST_F(WebView2Program, DocumentsThatRunNoScriptEndThePreviousOnes) {
  Platform& platform = *platform_;
  EventLoop& loop = platform.loop();
  ComPtr<fake::Frame> frame;
  std::size_t frame_heard = 0;
  const auto close_window = [] { PostMessageW(FindWindowW(L"Window Class", L"Pellanova"), WM_CLOSE, 0, 0); };
  const auto closing = [](const std::vector<std::string>& scripts) {
    return std::ranges::count_if(scripts, [](const std::string& script) {
      return script.find("event: 'shell://close-requested'") != std::string::npos;
    });
  };
  const nlohmann::json close_listener = {{"event", "shell://close-requested"},
                                         {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 6}};
  when(loop, [&] { return record.on_frame_created && !record.navigations.empty(); }, [&] {
    const std::string key = invoke_key(record);
    fake::load(record);
    frame = fake::create_frame(record);
    frame->load("https://app.pellanova.com/panel");
    frame->post(posted_call("plugin:event|listen", 3, close_listener, key));
    top_posts(posted_call("plugin:event|listen", 5, close_listener, key));
    when(loop, [&] { return any_contains(frame->executed, "runCallback(3,") && any_contains(record.executed, "runCallback(5,"); }, [&] {
      close_window();  // both listen: the window stays, both hear of it
      when(loop, [&] { return closing(frame->executed) == 1 && closing(record.executed) == 1; }, [&] {
        frame->load("https://app.pellanova.com/notes.txt");  // no script runs there
        close_window();  // the page's listener alone keeps the window now
        when(loop, [&] { return closing(record.executed) == 2; }, [&] {
          frame_heard = closing(frame->executed);
          fake::load(record, "https://elsewhere.example/sandboxed");  // served with a sandbox policy: no script
          close_window();  // nothing listens: the window closes and the program ends
        });
      });
    });
  });
  EXPECT_EQ(app::run(platform), 0);
  EXPECT_EQ(frame_heard, 1u);  // the text file's frame heard nothing of the second close
}

}  // namespace
}  // namespace pellanova
