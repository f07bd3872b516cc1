#pragma once
// A WebView2 test double on the SDK's own COM interfaces: an environment whose controller and core web
// view record what the backend sets (options, settings, scripts, filters, navigations, evaluated
// scripts, colour scheme) and let a test play the engine (web resource requests, web messages,
// new-window and close requests, page loads, frames, keys). Every method the backend does not call
// answers E_NOTIMPL (the generated stubs).
//
// By default it behaves as Microsoft's reference documentation of the SDK (WebView2.idl) says the
// engine does, never more kindly: each such rule below says which member it follows ("IDL: ..."). Where
// only a real machine decides (the Origin header, the CORS preflight), the Record's switches play both.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/webview2_com.hpp"
#include "platform/win32/win32_platform.hpp"
#include "webview2_stubs.hpp"

namespace pellanova::testing::webview2 {

using platform::win32::ComPtr;

inline std::string narrow(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

inline std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

inline HRESULT give_text(const std::string& text, LPWSTR* out) {
  const std::wstring wide = widen(text);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = L'\0';
  *out = copy;
  return S_OK;
}

inline std::vector<std::uint8_t> read_all(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::uint8_t chunk[65536];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) bytes.insert(bytes.end(), chunk, chunk + read);
  return bytes;
}

// What the backend set and what the engine was asked, in one place for the test to read.
struct Record {
  std::optional<std::string> browser_folder;
  std::string user_data_folder;
  std::string arguments, language;
  BOOL extensions = -1;
  COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
  int environments = 0;
  std::optional<bool> in_private;
  std::map<std::string, std::string> settings;  // "IsStatusBarEnabled" -> "0", "UserAgent" -> text
  std::vector<std::string> scripts;             // document-creation scripts, in order
  std::size_t scripts_added = 0;                // of those, the ones whose completion the engine reported
  HRESULT script_result = S_OK;                 // what the engine reports for them
  std::vector<std::string> filters;             // "http://ipc.localhost/* all" (+ " documents": source kinds)
  std::vector<std::string> network;             // requests no filter took: they went to the network
  std::vector<std::string> navigations;
  std::vector<std::size_t> navigation_scripts;  // per navigation: how many scripts its page runs
  std::vector<std::string> executed;            // ExecuteScript
  std::vector<std::pair<int, std::string>> executed_in;  // ... with the top-level document it runs in
  int document = 0;                             // the engine's top-level document (1 at the first commit)
  std::optional<std::string> navigating;        // where a top-level navigation goes, until it commits or ends
  UINT64 navigation_id = 0;
  int parent_moves = 0;                         // NotifyParentWindowPositionChanged
  // Where a real machine decides, both outcomes (and an engine that predates a member).
  bool offers_request_source_kinds = true;      // ICoreWebView2_22 is there
  bool sends_origin = true;                     // the request carries Origin when the handler sees it
  bool preflight_reaches_handler = true;        // a CORS preflight is raised to the handler
  int refused_responses = 0;                    // CreateWebResourceResponse refuses this many more
  bool hold_controller = false;                 // the controller's completion waits for `held`
  std::vector<std::function<void()>> held;
  std::vector<COREWEBVIEW2_PREFERRED_COLOR_SCHEME> color_schemes;
  std::optional<COREWEBVIEW2_COLOR> background;
  RECT bounds{};
  std::optional<bool> visible;
  bool focused = false;
  bool closed = false;
  HWND parent = nullptr;
  HWND engine_window = nullptr;
  std::string source = "https://app.pellanova.com/auth/login";
  // The backend's handlers, for the test to play the engine.
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_resource;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> on_close;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> on_content_loading;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> on_navigation_completed;
  ComPtr<ICoreWebView2FrameCreatedEventHandler> on_frame_created;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation_starting;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> on_accelerator;
  ComPtr<ICoreWebView2> webview;
};

// Runs `task` from the thread's message loop (a thread message, as the engine's completions come).
inline void later(std::function<void()> task) {
  static const UINT message = RegisterWindowMessageW(L"pellanova fake webview2 task");
  static HWND target = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND window, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == message) {
        std::unique_ptr<std::function<void()>> run(reinterpret_cast<std::function<void()>*>(l));
        (*run)();
        return 0;
      }
      return DefWindowProcW(window, m, w, l);
    };
    window_class.lpszClassName = L"pellanova fake webview2";
    RegisterClassW(&window_class);
    return CreateWindowW(L"pellanova fake webview2", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }();
  PostMessageW(target, message, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// A glob of the filters ("*" any run of characters, "?" one).
inline bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_match(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && (pattern.front() == '?' || pattern.front() == text.front()) &&
         glob_match(pattern.substr(1), text.substr(1));
}

class Settings final : public Stub_ICoreWebView2Settings9 {
 public:
  explicit Settings(Record& record) : r_(record) {}
#define PELLANOVA_FAKE_SETTING(name)                        \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { \
    r_.settings[#name] = value ? "1" : "0";                   \
    return S_OK;                                              \
  }
  PELLANOVA_FAKE_SETTING(IsScriptEnabled)
  PELLANOVA_FAKE_SETTING(IsStatusBarEnabled)
  PELLANOVA_FAKE_SETTING(AreDefaultContextMenusEnabled)
  PELLANOVA_FAKE_SETTING(IsZoomControlEnabled)
  PELLANOVA_FAKE_SETTING(AreDevToolsEnabled)
  PELLANOVA_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
  PELLANOVA_FAKE_SETTING(IsGeneralAutofillEnabled)
  PELLANOVA_FAKE_SETTING(IsPinchZoomEnabled)
  PELLANOVA_FAKE_SETTING(IsSwipeNavigationEnabled)
  PELLANOVA_FAKE_SETTING(IsNonClientRegionSupportEnabled)
#undef PELLANOVA_FAKE_SETTING
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    r_.settings["UserAgent"] = narrow(value);
    return S_OK;
  }

 private:
  Record& r_;
};

class Profile final : public Stub_ICoreWebView2Profile {
 public:
  explicit Profile(Record& record) : r_(record) {}
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    r_.color_schemes.push_back(value);
    return S_OK;
  }

 private:
  Record& r_;
};

class CoreWebView final : public Stub_ICoreWebView2_22 {
 public:
  explicit CoreWebView(Record& record) : r_(record) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!r_.offers_request_source_kinds && IsEqualIID(iid, IID_ICoreWebView2_22)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Stub_ICoreWebView2_22::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    *out = new Settings(r_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    *out = new Profile(r_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give_text(r_.source, out); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    r_.navigations.push_back(narrow(uri));
    // IDL AddScriptToExecuteOnDocumentCreated: a script is ready to run once its completion handler ran.
    r_.navigation_scripts.push_back(r_.scripts_added);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    r_.scripts.push_back(narrow(script));
    // IDL AddScriptToExecuteOnDocumentCreated: "runs asynchronously": the completion comes later.
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
    Record* r = &r_;
    later([r, keep] {
      if (SUCCEEDED(r->script_result)) ++r->scripts_added;
      if (keep) keep->Invoke(r->script_result, L"script");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    r_.executed.push_back(narrow(script));
    // IDL ExecuteScript: run after NavigationStarting, the script runs in the new document.
    r_.executed_in.emplace_back(r_.navigating ? r_.document + 1 : r_.document, narrow(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    r_.filters.push_back(narrow(uri) + (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : " some"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    // IDL AddWebResourceRequestedFilterWithRequestSourceKinds: E_INVALIDARG for no kinds.
    if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    r_.filters.push_back(narrow(uri) + (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : " some") +
                         ((kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) ? " documents" : "") +
                         ((kinds & ~COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) ? " workers" : ""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    r_.on_navigation_starting = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    r_.on_resource = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    r_.on_message = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    r_.on_new_window = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    r_.on_close = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken*) override {
    r_.on_content_loading = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken*) override {
    r_.on_navigation_completed = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* h, EventRegistrationToken*) override {
    r_.on_frame_created = h;
    return S_OK;
  }

 private:
  Record& r_;
};

class Controller final : public Stub_ICoreWebView2Controller2 {
 public:
  Controller(Record& record, HWND parent) : r_(record) {
    r_.parent = parent;
    r_.webview.Attach(new CoreWebView(r_));
    // The engine's own window inside the container (the one the page is drawn in).
    r_.engine_window = CreateWindowExW(0, L"STATIC", L"engine", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                                       nullptr, nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (r_.closed) return E_UNEXPECTED;
    *out = r_.webview.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    r_.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    r_.visible = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    r_.focused = reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    // IDL ICoreWebView2Controller2::DefaultBackgroundColor: alpha other than 0 and 255 is E_INVALIDARG.
    if (colour.A != 0 && colour.A != 255) return E_INVALIDARG;
    r_.background = colour;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++r_.parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken*) override {
    r_.on_accelerator = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    r_.closed = true;
    return S_OK;
  }

 private:
  Record& r_;
};

class ControllerOptions final : public Stub_ICoreWebView2ControllerOptions {
 public:
  explicit ControllerOptions(Record& record) : r_(record) {}
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    r_.in_private = value != FALSE;
    return S_OK;
  }

 private:
  Record& r_;
};

class Response final : public Stub_ICoreWebView2WebResourceResponse {
 public:
  int status = 0;
  std::string reason, headers;
  std::vector<std::uint8_t> body;
};

class Environment final : public Stub_ICoreWebView2Environment10 {
 public:
  explicit Environment(Record& record) : r_(record) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    *out = new ControllerOptions(r_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions*,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* completed) override {
    // Like the engine: the completion comes later, through the creating thread's messages.
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(completed);
    ComPtr<ICoreWebView2Controller> controller;
    controller.Attach(new Controller(r_, parent));
    if (r_.hold_controller) {
      r_.held.push_back([keep, controller] { later([keep, controller] { keep->Invoke(S_OK, controller.Get()); }); });
    } else {
      later([keep, controller] { keep->Invoke(S_OK, controller.Get()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    // IDL CreateWebResourceResponse: its reasonPhrase; runtimes refuse an empty one (not in the IDL text).
    if (reason == nullptr || *reason == L'\0') return E_INVALIDARG;
    if (r_.refused_responses > 0) {
      --r_.refused_responses;
      return E_OUTOFMEMORY;
    }
    auto* response = new Response();
    response->status = status;
    response->reason = narrow(reason);
    response->headers = narrow(headers);
    response->body = read_all(content);
    *out = response;
    return S_OK;
  }

 private:
  Record& r_;
};

// The engine handed to the backend: a runtime that is always there and this fake environment.
inline platform::win32::WebView2Engine engine(Record& r) {
  platform::win32::WebView2Engine made;
  made.runtime_available = [] { return true; };
  made.create_environment = [&r](const wchar_t* browser_folder, const wchar_t* data_folder,
                                 ICoreWebView2EnvironmentOptions* options,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> long {
    ++r.environments;
    if (browser_folder != nullptr) r.browser_folder = narrow(browser_folder);
    r.user_data_folder = narrow(data_folder);
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) r.arguments = narrow(text);
    CoTaskMemFree(text);
    if (SUCCEEDED(options->get_Language(&text))) r.language = narrow(text);
    CoTaskMemFree(text);
    ComPtr<ICoreWebView2EnvironmentOptions6> options6;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions6, &options6))) {
      options6->get_AreBrowserExtensionsEnabled(&r.extensions);
    }
    ComPtr<ICoreWebView2EnvironmentOptions8> options8;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions8, &options8))) {
      options8->get_ScrollBarStyle(&r.scroll_bar_style);
    }
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(completed);
    ComPtr<ICoreWebView2Environment> environment;
    environment.Attach(new Environment(r));
    later([keep, environment] { keep->Invoke(S_OK, environment.Get()); });
    return S_OK;
  };
  return made;
}

// ---- the engine's side of a request, a message and a new window ----

class HeaderIterator final : public Stub_ICoreWebView2HttpHeadersCollectionIterator {
 public:
  explicit HeaderIterator(std::vector<std::pair<std::string, std::string>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_FAIL;
    give_text(headers_[at_].first, name);
    return give_text(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* more) override {
    ++at_;
    *more = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::size_t at_ = 0;
};

class Headers final : public Stub_ICoreWebView2HttpRequestHeaders {
 public:
  explicit Headers(std::vector<std::pair<std::string, std::string>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    *out = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
};

class Request final : public Stub_ICoreWebView2WebResourceRequest {
 public:
  std::string uri, method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return give_text(method, out); }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    *out = new Headers(headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (body.empty()) {
      *out = nullptr;
      return S_OK;
    }
    *out = SHCreateMemStream(body.data(), static_cast<UINT>(body.size()));
    return S_OK;
  }
};

class Deferral final : public Stub_ICoreWebView2Deferral {
 public:
  int completions = 0;
  std::function<void()> on_complete;  // the engine goes on with the request
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completions;
    if (on_complete) later(on_complete);
    return S_OK;
  }
};

class ResourceArgs final : public Stub_ICoreWebView2WebResourceRequestedEventArgs {
 public:
  ComPtr<Request> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  ComPtr<Deferral> deferral;
  ResourceArgs() {
    request.Attach(new Request());
    deferral.Attach(new Deferral());
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = request.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    *out = deferral.Get();
    (*out)->AddRef();
    return S_OK;
  }
  // The answer, once the deferral is complete.
  const Response* answer() const {
    return deferral->completions == 1 ? static_cast<const Response*>(response.Get()) : nullptr;
  }
  // IDL ICoreWebView2WebResourceRequestedEventArgs::Response: completed without one, the request goes
  // on as usual: to the network.
  bool sent_to_network() const { return deferral->completions == 1 && !response; }
};

// A request of a document as the engine raises it, or sends it to the network when no filter takes it.
struct PageRequest {
  std::string uri;
  std::string method = "POST";
  std::vector<std::pair<std::string, std::string>> headers;  // Origin included: the document's origin
  std::vector<std::uint8_t> body;
  bool other_origin_frame = false;  // made by a frame of another origin than the page's
};
inline ComPtr<ResourceArgs> raise_request(Record& r, PageRequest page) {
  ComPtr<ResourceArgs> args;
  args.Attach(new ResourceArgs());
  const auto taken = [&](const std::string& filter) {
    const std::string uri = filter.substr(0, filter.find(' '));
    // Engines' known behaviour (not in the IDL text): the older AddWebResourceRequestedFilter misses frames
    // of another origin; IDL COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT covers "iframes".
    const bool reaches = !page.other_origin_frame || filter.find(" documents") != std::string::npos;
    return reaches && glob_match(uri, page.uri);
  };
  if (!r.on_resource || std::ranges::none_of(r.filters, taken)) {
    r.network.push_back(page.method + " " + page.uri);
    return args;
  }
  // IDL ICoreWebView2WebResourceRequestedEventArgs::Request: "may be missing some headers that are added
  // by network stack at a later time" (Origin among them, where the machine does so).
  if (!r.sends_origin) {
    std::erase_if(page.headers, [](const auto& header) { return _stricmp(header.first.c_str(), "Origin") == 0; });
  }
  args->request->uri = std::move(page.uri);
  args->request->method = std::move(page.method);
  args->request->headers = std::move(page.headers);
  args->request->body = std::move(page.body);
  r.on_resource->Invoke(r.webview.Get(), args.Get());
  return args;
}

// A page's fetch to another origin with headers of its own (the transport's Shell-* headers): as the
// Fetch standard has it, a CORS preflight (OPTIONS) first, and the request only if the preflight's answer
// allows it. Whether WebResourceRequested sees the preflight the IDL does not say: `preflight_reaches_handler`.
struct Fetch {
  ComPtr<ResourceArgs> preflight;
  ComPtr<ResourceArgs> request;
  bool failed = false;  // a network error, as the page's fetch sees it
  bool done() const { return failed || (request && request->deferral->completions > 0); }
};
inline std::shared_ptr<Fetch> cors_fetch(Record& r, PageRequest page) {
  auto fetch = std::make_shared<Fetch>();
  std::string origin;
  for (const auto& [name, value] : page.headers) {
    if (_stricmp(name.c_str(), "Origin") == 0) origin = value;
  }
  if (!r.preflight_reaches_handler) {
    r.network.push_back("OPTIONS " + page.uri);
    fetch->failed = true;  // nothing answers *.localhost on the network
    return fetch;
  }
  PageRequest options{page.uri, "OPTIONS",
                      {{"Origin", origin}, {"Access-Control-Request-Method", page.method},
                       {"Access-Control-Request-Headers", "content-type,shell-callback,shell-document,shell-error,shell-invoke-key"}},
                      {}, page.other_origin_frame};
  fetch->preflight = raise_request(r, options);
  Record* record = &r;
  fetch->preflight->deferral->on_complete = [record, weak = std::weak_ptr<Fetch>(fetch), page = std::move(page)]() mutable {
    auto going = weak.lock();
    if (!going) return;
    const Response* answer = going->preflight->answer();
    const bool allowed = answer != nullptr && answer->status == 200 &&
                         answer->headers.find("Access-Control-Allow-Origin: *") != std::string::npos &&
                         answer->headers.find("Access-Control-Allow-Headers: *") != std::string::npos;
    if (!allowed) {
      going->failed = true;
      return;
    }
    going->request = raise_request(*record, std::move(page));
  };
  return fetch;
}

class MessageArgs final : public Stub_ICoreWebView2WebMessageReceivedEventArgs {
 public:
  MessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give_text(source_, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override { return give_text(text_, out); }

 private:
  std::string source_, text_;
};

class NewWindowArgs final : public Stub_ICoreWebView2NewWindowRequestedEventArgs {
 public:
  std::optional<bool> handled;
  bool new_window_set = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text("https://elsewhere.example/", out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    new_window_set = true;
    return S_OK;
  }
};

class NavigationStartingArgs final : public Stub_ICoreWebView2NavigationStartingEventArgs {
 public:
  explicit NavigationStartingArgs(std::string uri, UINT64 id = 0) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  std::string uri_;
  UINT64 id_;
};

class ContentLoadingArgs final : public Stub_ICoreWebView2ContentLoadingEventArgs {
 public:
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

class NavigationCompletedArgs final : public Stub_ICoreWebView2NavigationCompletedEventArgs {
 public:
  NavigationCompletedArgs(UINT64 id, bool success) : id_(id), success_(success) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  UINT64 id_;
  bool success_;
};

// ---- the page's top-level navigations ----

// IDL NavigationStarting, ContentLoading, NavigationCompleted: a navigation starts, commits its new
// document (ContentLoading), and completes; it may also end without a commit (cancelled or failed).
inline void start_navigation(Record& r, const std::string& url) {
  r.navigating = url;
  ++r.navigation_id;
  ComPtr<NavigationStartingArgs> args;
  args.Attach(new NavigationStartingArgs(url, r.navigation_id));
  if (r.on_navigation_starting) r.on_navigation_starting->Invoke(r.webview.Get(), args.Get());
}
inline void commit_navigation(Record& r) {
  r.source = r.navigating.value_or(r.source);
  r.navigating.reset();
  ++r.document;
  ComPtr<ContentLoadingArgs> args;
  args.Attach(new ContentLoadingArgs(r.navigation_id));
  if (r.on_content_loading) r.on_content_loading->Invoke(r.webview.Get(), args.Get());
}
inline void complete_navigation(Record& r, bool success) {
  r.navigating.reset();
  ComPtr<NavigationCompletedArgs> args;
  args.Attach(new NavigationCompletedArgs(r.navigation_id, success));
  if (r.on_navigation_completed) r.on_navigation_completed->Invoke(r.webview.Get(), args.Get());
}
// A whole top-level load (to the current source when no URL is given).
inline void load(Record& r, std::optional<std::string> url = std::nullopt) {
  start_navigation(r, url.value_or(r.source));
  commit_navigation(r);
  complete_navigation(r, true);
}

// IDL WebMessageReceived: messages "are not guaranteed to be sequenced" with other events: one posted
// now by the top-level document (its Source now) arrives on a later turn of the loop.
inline void post_message(Record& r, const std::string& text) {
  Record* record = &r;
  later([record, source = r.source, text] {
    ComPtr<MessageArgs> message;
    message.Attach(new MessageArgs(source, text));
    if (record->on_message) record->on_message->Invoke(record->webview.Get(), message.Get());
  });
}

// ---- keys ----

class AcceleratorArgs final : public Stub_ICoreWebView2AcceleratorKeyPressedEventArgs {
 public:
  AcceleratorArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
  std::optional<bool> handled;
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
};

// A key typed while the page has the focus. IDL AcceleratorKeyPressed: the engine's window is in the
// browser process, so the key never passes through this thread's messages; the host hears of it only
// here (with the modifiers for GetKeyState, which the test sets). Its answer: whether it was handled.
inline std::optional<bool> press_key(Record& r, UINT key, COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) {
  ComPtr<AcceleratorArgs> args;
  args.Attach(new AcceleratorArgs(kind, key));
  if (r.on_accelerator) r.on_accelerator->Invoke(nullptr, args.Get());
  return args->handled;
}

// A frame of the page: keeps the backend's handlers and the scripts run in it, and plays the engine's
// side (a navigation, a posted message, the frame's end).
class Frame final : public Stub_ICoreWebView2Frame2 {
 public:
  std::vector<std::string> executed;  // ExecuteScript

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    on_navigation_starting_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* h,
                                               EventRegistrationToken*) override {
    on_content_loading_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    on_message_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* h, EventRegistrationToken*) override {
    on_destroyed_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    executed.push_back(narrow(script));
    return S_OK;
  }

  // A committed navigation of the frame to `url`.
  void load(const std::string& url) {
    source_ = url;
    ComPtr<NavigationStartingArgs> starting;
    starting.Attach(new NavigationStartingArgs(url));
    if (on_navigation_starting_) on_navigation_starting_->Invoke(this, starting.Get());
    if (on_content_loading_) on_content_loading_->Invoke(this, nullptr);
  }
  void post(const std::string& text) {
    ComPtr<MessageArgs> message;
    message.Attach(new MessageArgs(source_, text));
    if (on_message_) on_message_->Invoke(this, message.Get());
  }
  void destroy() {
    // The event's handler stays alive through its call, as the engine keeps it.
    ComPtr<ICoreWebView2FrameDestroyedEventHandler> destroyed = on_destroyed_;
    if (destroyed) destroyed->Invoke(this, nullptr);
  }

 private:
  std::string source_ = "about:blank";
  ComPtr<ICoreWebView2FrameNavigationStartingEventHandler> on_navigation_starting_;
  ComPtr<ICoreWebView2FrameContentLoadingEventHandler> on_content_loading_;
  ComPtr<ICoreWebView2FrameWebMessageReceivedEventHandler> on_message_;
  ComPtr<ICoreWebView2FrameDestroyedEventHandler> on_destroyed_;
};

class FrameCreatedArgs final : public Stub_ICoreWebView2FrameCreatedEventArgs {
 public:
  explicit FrameCreatedArgs(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
    *out = frame_.Get();
    (*out)->AddRef();
    return S_OK;
  }

 private:
  ComPtr<Frame> frame_;
};

// A new frame in the page, announced to the backend as the engine does.
inline ComPtr<Frame> create_frame(Record& r) {
  ComPtr<Frame> frame;
  frame.Attach(new Frame());
  ComPtr<FrameCreatedArgs> args;
  args.Attach(new FrameCreatedArgs(frame));
  r.on_frame_created->Invoke(r.webview.Get(), args.Get());
  return frame;
}

// Files being dragged, as Explorer offers them (CF_HDROP).
class DraggedFiles final : public platform::win32::ComObject<IDataObject> {
 public:
  explicit DraggedFiles(const std::vector<std::wstring>& paths) : ComObject<IDataObject>(IID_IDataObject) {
    std::size_t chars = 1;
    for (const auto& path : paths) chars += path.size() + 1;
    files_ = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(files_));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(drop + 1);
    for (const auto& path : paths) out = std::copy(path.begin(), path.end(), out) + 1;
    GlobalUnlock(files_);
  }
  ~DraggedFiles() override { GlobalFree(files_); }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
    const SIZE_T size = GlobalSize(files_);
    HGLOBAL copy = GlobalAlloc(GHND, size);
    std::memcpy(GlobalLock(copy), GlobalLock(files_), size);
    GlobalUnlock(copy);
    GlobalUnlock(files_);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  HGLOBAL files_ = nullptr;
};

}  // namespace pellanova::testing::webview2
