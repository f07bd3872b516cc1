// WebView2 web views: the engine's environment per data folder, a SHELL_WEBVIEW container over the
// window's client area, the controller and its settings, document-creation scripts, the custom schemes
// answered through web resource requests, web messages, new-window and close requests, file drops; each
// frame's documents on their own (messages, scripts and scheme requests reach the document they belong to).
#include "platform/win32/win32_internal.hpp"

#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/win32/webview2_com.hpp"
#include "platform/win32/win32_webview.hpp"
#include "support/overloaded.hpp"
#include "support/url/url.hpp"

namespace pellanova::platform::win32 {

namespace {

constexpr const wchar_t* kContainerClass = L"SHELL_WEBVIEW";

std::string take_text(LPWSTR text) {
  std::string out = text != nullptr ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// The engine's error as text: its code, and the system's message for it where there is one.
std::string engine_error(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0,
                                      nullptr);
  std::string text = code;
  if (length > 0 && message != nullptr) {
    std::wstring wide(message, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
    text += " (" + narrow(wide) + ")";
  }
  LocalFree(message);
  return text;
}

// The locale name of the user's default user-interface language ("en-US").
std::wstring user_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return name;
}

// Never empty: the runtime refuses a response without a reason phrase.
const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 204: return L"No Content";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 500: return L"Internal Server Error";
    default: return status < 400 ? L"OK" : status < 500 ? L"Bad Request" : L"Internal Server Error";
  }
}

// Runs the calling thread's messages until `done` holds (WebView2 completes its creations through them).
// False when the loop was told to quit meanwhile (the quit is posted again for the outer loop); the
// completion may still come later, so what it writes lives in a block its handler owns (Creation).
bool pump_until(const bool& done) {
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// An asynchronous creation of the engine's (environment, controller, document-creation script): what its
// completion handler reports, in a block the handler shares, so a completion that comes after its
// creation was given up (the program ending) writes nowhere it should not.
template <class Made>
struct Creation {
  bool done = false;
  bool abandoned = false;
  HRESULT result = E_FAIL;
  ComPtr<Made> made;
};

// The environment options: the browser arguments, language, extensions and scroll-bar style.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions8 {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language, bool extensions, bool fluent_overlay)
      : arguments_(std::move(arguments)), language_(std::move(language)), extensions_(extensions),
        scroll_bar_style_(fluent_overlay ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                         : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions6)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions8)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(L"128.0.2739.15", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = extensions_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    extensions_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
    if (value == nullptr) return E_POINTER;
    *value = scroll_bar_style_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
    scroll_bar_style_ = value;
    return S_OK;
  }

 private:
  static HRESULT copy(std::wstring_view text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out == nullptr) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    *value = out;
    return S_OK;
  }
  static HRESULT set(std::wstring& field, LPCWSTR value) {
    field = value != nullptr ? value : L"";
    return S_OK;
  }

  std::atomic<ULONG> references_{1};
  std::wstring arguments_;
  std::wstring language_;
  bool extensions_;
  COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style_;
};

// A request's body stream, read whole (its size first: one allocation), or to one byte past the most the
// shell takes.
std::vector<std::uint8_t> read_stream(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0) {
    bytes.reserve(static_cast<std::size_t>(std::min<ULONGLONG>(stat.cbSize.QuadPart, kSchemeBodyLimit + 1)));
  }
  std::uint8_t chunk[65536];
  while (bytes.size() <= kSchemeBodyLimit) {
    ULONG read = 0;
    const auto wanted = static_cast<ULONG>(std::min<std::size_t>(sizeof chunk, kSchemeBodyLimit + 1 - bytes.size()));
    const HRESULT result = stream->Read(chunk, wanted, &read);
    bytes.insert(bytes.end(), chunk, chunk + read);
    if (FAILED(result) || read == 0) break;
  }
  return bytes;
}

// A document's origin from its URL as the engine reports it: "null" for opaque ones (about:, data:, blob:).
std::string origin_of(const std::string& url) {
  const auto parsed = url::Url::parse(url);
  return parsed ? parsed->origin() : std::string("null");
}

// A scheme request waiting for its answer: the engine's request and deferral, touched on the main thread
// only (WebView2's objects belong to their thread).
struct PendingRequest {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;

  void complete(SchemeResponse& response) {
    ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(response.body.empty() ? nullptr : response.body.data(),
                                  static_cast<UINT>(response.body.size())));
    std::wstring headers;
    for (const auto& [name, value] : response.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    HRESULT made = environment->CreateWebResourceResponse(body.Get(), response.status, reason_phrase(response.status),
                                                          headers.c_str(), &answer);
    if (FAILED(made) || !answer) {
      // Never the network (a deferral completed with no response sends the request on): a fixed 500.
      answer.Reset();
      made = environment->CreateWebResourceResponse(nullptr, 500, reason_phrase(500), L"", &answer);
    }
    if (FAILED(made) || !answer) {
      // Left incomplete rather than sent to the network.
      std::fprintf(stderr, "pellanova: the web view made no response for a request (%s)\n", engine_error(made).c_str());
      return;
    }
    args->put_Response(answer.Get());
    deferral->Complete();
  }

  // Released unanswered: an answer without the cross-origin headers, which the page's fetch sees as a
  // network failure (a deferral completed with no response would send the request to the network).
  void fail() {
    SchemeResponse refused;
    refused.status = 403;
    complete(refused);
  }
};

// The one-shot responder handed through the seam: completes on the main loop whatever thread calls it;
// released unanswered, it fails the request there.
class Responder {
 public:
  Responder(EventLoop& loop, std::unique_ptr<PendingRequest> pending) : loop_(&loop), pending_(std::move(pending)) {}
  Responder(Responder&&) = default;
  Responder& operator=(Responder&&) = default;
  ~Responder() {
    if (!pending_) return;
    loop_->post([pending = std::move(pending_)] { pending->fail(); });
  }
  void operator()(SchemeResponse response) {
    if (!pending_) return;
    loop_->post([pending = std::move(pending_), response = std::move(response)]() mutable {
      pending->complete(response);
    });
  }

 private:
  EventLoop* loop_;
  std::unique_ptr<PendingRequest> pending_;
};

// File drops over the page, taken over from the engine and reported as the window's drag events.
class DropTarget final : public ComObject<IDropTarget> {
 public:
  DropTarget(HWND container, WindowEvents& events) : ComObject<IDropTarget>(IID_IDropTarget), container_(container), events_(events) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    paths_ = paths_of(data);
    has_files_ = !paths_.empty();
    if (has_files_) report(DragDrop::Kind::Enter, at, paths_);
    *effect = has_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL at, DWORD* effect) override {
    if (has_files_) report(DragDrop::Kind::Over, at, {});
    *effect = has_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (has_files_) report(DragDrop::Kind::Leave, POINTL{}, {});
    has_files_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    auto paths = paths_of(data);
    *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths.empty()) report(DragDrop::Kind::Drop, at, std::move(paths));
    has_files_ = false;
    return S_OK;
  }

 private:
  static std::vector<std::string> paths_of(IDataObject* data) {
    std::vector<std::string> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        paths.push_back(narrow(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
  }
  void report(DragDrop::Kind kind, POINTL at, std::vector<std::string> paths) {
    POINT point{at.x, at.y};
    ScreenToClient(container_, &point);
    DragDrop event{kind, std::move(paths), static_cast<double>(point.x), static_cast<double>(point.y)};
    guarded("a drag and drop", [&] { events_.drag_drop(event); });
  }

  HWND container_;
  WindowEvents& events_;
  std::vector<std::string> paths_;
  bool has_files_ = false;
};

class Win32WebView final : public WebView {
 public:
  Win32WebView(Win32Loop& loop, Win32Window& window, WebViewEvents& events)
      : loop_(loop), window_(window), events_(events) {}

  ~Win32WebView() override { close(); }

  Result<void> create(WebView2Host& host, const WebViewOptions& options) {
    if (!register_container_class()) return failure("cannot register the web view's window class");
    RECT client{};
    GetClientRect(window_.handle(), &client);
    container_ = CreateWindowExW(0, kContainerClass, L"", WS_CHILD | WS_CLIPCHILDREN | (options.visible ? WS_VISIBLE : 0),
                                 0, 0, client.right, client.bottom, window_.handle(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (container_ == nullptr) return failure("cannot create the web view's window");
    SetWindowLongPtrW(container_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    auto environment = host.environment(options);
    if (!environment) return std::unexpected(environment.error());
    environment_ = *environment;

    // The controller, in private mode as asked.
    ComPtr<ICoreWebView2Environment10> environment10;
    ComPtr<ICoreWebView2ControllerOptions> controller_options;
    if (SUCCEEDED(environment_.As(&environment10)) &&
        SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(&controller_options))) {
      controller_options->put_IsInPrivateModeEnabled(options.incognito ? TRUE : FALSE);
    }
    auto creation = std::make_shared<Creation<ICoreWebView2Controller>>();
    auto completed = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [creation](HRESULT result, ICoreWebView2Controller* controller) {
          creation->result = result;
          creation->done = true;
          // Given up meanwhile: the engine's controller is closed, not kept.
          if (creation->abandoned && SUCCEEDED(result) && controller != nullptr) controller->Close();
          if (!creation->abandoned && SUCCEEDED(result)) creation->made = controller;
          return S_OK;
        });
    HRESULT started = environment10 && controller_options
                          ? environment10->CreateCoreWebView2ControllerWithOptions(container_, controller_options.Get(),
                                                                                   completed.Get())
                          : environment_->CreateCoreWebView2Controller(container_, completed.Get());
    if (FAILED(started)) return failure(engine_error(started));
    if (!pump_until(creation->done)) {
      creation->abandoned = true;
      return failure("the program is ending");
    }
    if (FAILED(creation->result) || !creation->made) {
      return failure(engine_error(FAILED(creation->result) ? creation->result : E_POINTER));
    }
    controller_ = std::move(creation->made);
    if (FAILED(controller_->get_CoreWebView2(&webview_))) return failure("the web view has no core web view");

    if (options.background_color) {
      if (auto set = set_background(*options.background_color); !set) std::fprintf(stderr, "pellanova: %s\n", set.error().c_str());
    }
    apply_settings(options);
    set_theme(options.theme);
    add_handlers(options);
    resize();
    if (options.drag_drop) take_over_drops();
    controller_->put_IsVisible(options.visible ? TRUE : FALSE);
    if (options.focus) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    // The first page loads once every document-creation script is in place (the engine adds them
    // asynchronously: a navigation started earlier may load without them).
    if (auto added = add_document_scripts(options.document_start_scripts); !added) return added;
    webview_->Navigate(widen(options.url).c_str());
    return {};
  }

  // A script runs in the frame that shows the addressed document (the core web view for the top-level
  // one), and only while that frame still shows it.
  Result<void> evaluate_script(DocumentId document, const std::string& script) override {
    if (!webview_) return webview_is_gone();
    if (document != 0 && document == document_) {
      if (!addressed_) return {};  // dropped: the engine would run it in the incoming document
      if (FAILED(webview_->ExecuteScript(widen(script).c_str(), nullptr))) return webview_is_gone();
      return {};
    }
    for (auto& [key, frame] : frames_) {
      if (document == 0 || frame.document != document) continue;
      if (FAILED(frame.frame->ExecuteScript(widen(script).c_str(), nullptr))) return document_is_gone();
      return {};
    }
    return document_is_gone();
  }

  Result<void> navigate(const std::string& url) override {
    if (!webview_) return webview_is_gone();
    if (FAILED(webview_->Navigate(widen(url).c_str()))) return failure("cannot navigate to " + url);
    return {};
  }

  void set_theme(Theme theme) override {
    ComPtr<ICoreWebView2_13> webview13;
    ComPtr<ICoreWebView2Profile> profile;
    if (webview_ && SUCCEEDED(webview_.As(&webview13)) && SUCCEEDED(webview13->get_Profile(&profile))) {
      profile->put_PreferredColorScheme(theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                             : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
    }
  }

  // The engine's editing commands through the document ("Copy" as document.execCommand("copy")).
  void execute_editing_command(std::string_view command) override {
    std::string name(command);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "selectall") name = "selectAll";
    (void)evaluate_script(document_, "document.execCommand(\"" + name + "\")");
  }

  PhysicalPosition position() const override { return {}; }

  PhysicalSize size() const override {
    RECT rect{};
    if (container_ != nullptr) GetClientRect(container_, &rect);
    return PhysicalSize{static_cast<std::uint32_t>(rect.right), static_cast<std::uint32_t>(rect.bottom)};
  }

  std::string url() const override {
    LPWSTR source = nullptr;
    if (!webview_ || FAILED(webview_->get_Source(&source))) return {};
    return take_text(source);
  }

  Result<void> apply(const WebViewChange& change) override {
    if (!controller_) return webview_is_gone();
    namespace vc = webview_change;
    return std::visit(
        support::Overloaded{
            [&](const vc::Hide&) -> Result<void> {
              controller_->put_IsVisible(FALSE);
              return {};
            },
            [&](const vc::Show&) -> Result<void> {
              controller_->put_IsVisible(TRUE);
              return {};
            },
            [&](const vc::Focus&) -> Result<void> {
              controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
              return {};
            },
            [&](const vc::Zoom& c) -> Result<void> {
              controller_->put_ZoomFactor(c.factor);
              return {};
            },
            [&](const vc::BackgroundColor& c) -> Result<void> {
              ComPtr<ICoreWebView2Controller2> controller2;
              if (FAILED(controller_.As(&controller2))) return WebView::apply(change);
              return set_background(c.or_default());
            },
            [&](const vc::ClearBrowsingData&) -> Result<void> {
              ComPtr<ICoreWebView2_13> webview13;
              ComPtr<ICoreWebView2Profile> profile;
              ComPtr<ICoreWebView2Profile2> profile2;
              if (FAILED(webview_.As(&webview13)) || FAILED(webview13->get_Profile(&profile)) ||
                  FAILED(profile.As(&profile2))) {
                return WebView::apply(change);
              }
              profile2->ClearBrowsingDataAll(nullptr);
              return {};
            },
            [&](const vc::Print&) -> Result<void> {
              ComPtr<ICoreWebView2_16> webview16;
              if (FAILED(webview_.As(&webview16))) return WebView::apply(change);
              webview16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
              return {};
            },
            [&](const auto&) { return WebView::apply(change); },
        },
        change);
  }

 private:
  static bool register_container_class() { return register_class(kContainerClass, container_proc, nullptr); }

  // The colour is opaque or fully transparent (the platform says the engine takes no other, and the
  // portable code refuses the others); a refusal of the engine is the answer.
  Result<void> set_background(const Color& colour) {
    ComPtr<ICoreWebView2Controller2> controller2;
    if (FAILED(controller_.As(&controller2))) return failure("the web view has no background colour");
    const HRESULT set =
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{colour.alpha, colour.red, colour.green, colour.blue});
    if (FAILED(set)) return failure("the web view refused the background colour: " + engine_error(set));
    return {};
  }

  // Adds the document-creation scripts in order and waits until the engine reports each added.
  Result<void> add_document_scripts(const std::vector<std::string>& scripts) {
    auto creation = std::make_shared<Creation<IUnknown>>();
    auto left = std::make_shared<std::size_t>(scripts.size());
    creation->result = S_OK;
    creation->done = scripts.empty();
    for (const auto& script : scripts) {
      auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [creation, left](HRESULT result, LPCWSTR) {
            if (FAILED(result) && SUCCEEDED(creation->result)) creation->result = result;
            if (--*left == 0 || FAILED(result)) creation->done = true;
            return S_OK;
          });
      const HRESULT started = webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.Get());
      if (FAILED(started)) return failure(engine_error(started));
    }
    if (!pump_until(creation->done)) {
      creation->abandoned = true;
      return failure("the program is ending");
    }
    if (FAILED(creation->result)) return failure(engine_error(creation->result));
    return {};
  }

  static LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32WebView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == WM_SIZE) guarded("a web view resize", [self] { self->resize(); });
      // The window moved: the engine places its pop-ups (dropdowns, dialogs) and accessibility by it.
      if (message == kParentMoved && self->controller_) self->controller_->NotifyParentWindowPositionChanged();
      if (message == WM_DESTROY) {
        // Gone with its window: the engine's controller goes too.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->container_ = nullptr;
        self->close();
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void resize() {
    if (!controller_ || container_ == nullptr) return;
    RECT bounds{};
    GetClientRect(container_, &bounds);
    controller_->put_Bounds(bounds);
  }

  // Closes the controller and the container; the web view answers "gone" afterwards.
  void close() {
    alive_.reset();
    end_all_documents();
    frames_.clear();
    if (controller_) controller_->Close();
    controller_.Reset();
    webview_.Reset();
    if (container_ != nullptr) {
      HWND container = container_;
      container_ = nullptr;
      SetWindowLongPtrW(container, GWLP_USERDATA, 0);
      DestroyWindow(container);
    }
  }

  // A frame of the page (an iframe's browsing context) and the document it shows now (0: none yet, or
  // its document ended with the top-level one).
  struct Frame {
    ComPtr<ICoreWebView2Frame2> frame;
    DocumentId document = 0;
    std::string next_url;  // where the frame's latest navigation goes (its NavigationStarting)
    std::string origin;    // the origin of its document's URL
  };

  void end_document(DocumentId& document) {
    if (document == 0) return;
    const DocumentId gone = document;
    document = 0;
    opaque_.erase(gone);
    guarded("a document's end", [&] { events_.document_gone(gone); });
  }
  void end_document() { end_document(document_); }

  // Every document of the web view ends (a top-level load, or the web view gone): the frames' first.
  void end_all_documents() {
    for (auto& [key, frame] : frames_) end_document(frame.document);
    end_document();
  }

  Frame* find_frame(std::uint64_t key) {
    auto found = frames_.find(key);
    return found != frames_.end() ? &found->second : nullptr;
  }

  // Text posted by a document, with the document's URL as the engine gives it (the message's Source): the
  // origin comes from that URL, "null" for opaque ones and for documents that said theirs is opaque
  // (the layer script does so in sandboxed documents, whose URL does not show it; the document is
  // reported again with that origin). Web messages are not ordered with navigation events: a message of
  // a document already replaced by one of another origin (its Source says so) is dropped, never credited
  // to the new document.
  void posted(DocumentId document, bool top_level, const std::string& origin,
              ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source_url = nullptr;
    LPWSTR text = nullptr;
    if (document == 0 || FAILED(args->get_Source(&source_url))) return;
    std::string document_url = take_text(source_url);
    if (const std::string source = origin_of(document_url); source != origin) {
      std::fprintf(stderr, "pellanova: a web message from %s arrived after its document; dropped\n", source.c_str());
      return;
    }
    if (FAILED(args->TryGetWebMessageAsString(&text))) return;  // only text is posted
    std::string message = take_text(text);
    if (message == kOpaqueOriginMessage) {
      if (!opaque_.insert(document).second) return;
      const DocumentInfo restarted{document, top_level, "null", document_url};
      guarded("a document", [&] { events_.document_started(restarted); });
      return;
    }
    const DocumentInfo poster{document, top_level,
                              opaque_.contains(document) ? std::string("null") : origin_of(document_url), document_url};
    guarded("a posted message", [&] { events_.message(std::move(message), poster); });
  }

  void frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
    ComPtr<ICoreWebView2Frame> created;
    ComPtr<ICoreWebView2Frame2> frame2;
    if (FAILED(args->get_Frame(&created)) || !created || FAILED(created.As(&frame2))) return;
    const std::uint64_t key = ++last_frame_;
    frames_.emplace(key, Frame{frame2, 0, {}, {}});
    EventRegistrationToken token{};
    frame2->add_NavigationStarting(
        frame_handler<ICoreWebView2FrameNavigationStartingEventHandler>(
            IID_ICoreWebView2FrameNavigationStartingEventHandler, key,
            [](Frame& frame, ICoreWebView2NavigationStartingEventArgs* navigation) {
              LPWSTR uri = nullptr;
              if (SUCCEEDED(navigation->get_Uri(&uri))) frame.next_url = take_text(uri);
            })
            .Get(),
        &token);
    // A committed load in the frame: its document is replaced.
    frame2->add_ContentLoading(frame_handler<ICoreWebView2FrameContentLoadingEventHandler>(
                                   IID_ICoreWebView2FrameContentLoadingEventHandler, key,
                                   [this](Frame& frame, ICoreWebView2ContentLoadingEventArgs*) {
                                     end_document(frame.document);
                                     const std::string url = frame.next_url.empty() ? "about:blank" : frame.next_url;
                                     frame.document = ++last_document_;
                                     frame.origin = origin_of(url);
                                     const DocumentInfo started{frame.document, false, frame.origin, url};
                                     guarded("a document", [&] { events_.document_started(started); });
                                   })
                                   .Get(),
                               &token);
    frame2->add_WebMessageReceived(frame_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                                       IID_ICoreWebView2FrameWebMessageReceivedEventHandler, key,
                                       [this](Frame& frame, ICoreWebView2WebMessageReceivedEventArgs* message) {
                                         posted(frame.document, false, frame.origin, message);
                                       })
                                       .Get(),
                                   &token);
    frame2->add_Destroyed(frame_handler<ICoreWebView2FrameDestroyedEventHandler>(
                              IID_ICoreWebView2FrameDestroyedEventHandler, key,
                              [this, key](Frame& frame, IUnknown*) {
                                end_document(frame.document);
                                // The engine's frame is released from the loop, not inside its own event.
                                loop_.post([gone = std::move(frame.frame)] {});
                                frames_.erase(key);
                              })
                              .Get(),
                          &token);
  }

  // A handler of one of a frame's events: runs `body` with the frame's record while the web view and the
  // frame are there.
  template <class Interface, class Body>
  ComPtr<Interface> frame_handler(const IID& iid, std::uint64_t key, Body body) {
    return handler<Interface>(iid, [this, key, body, alive = std::weak_ptr<bool>(alive_)](ICoreWebView2Frame*,
                                                                                         auto* args) {
      if (Frame* frame = alive.expired() ? nullptr : find_frame(key)) body(*frame, args);
      return S_OK;
    });
  }

  void apply_settings(const WebViewOptions& options) {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview_->get_Settings(&settings))) return;
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_IsZoomControlEnabled(options.zoom_hotkeys ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsScriptEnabled(options.javascript_enabled ? TRUE : FALSE);
    ComPtr<ICoreWebView2Settings2> settings2;
    if (options.user_agent && SUCCEEDED(settings.As(&settings2))) settings2->put_UserAgent(widen(*options.user_agent).c_str());
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings.As(&settings3))) settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
    ComPtr<ICoreWebView2Settings4> settings4;
    if (SUCCEEDED(settings.As(&settings4))) settings4->put_IsGeneralAutofillEnabled(options.general_autofill ? TRUE : FALSE);
    ComPtr<ICoreWebView2Settings5> settings5;
    if (SUCCEEDED(settings.As(&settings5))) settings5->put_IsPinchZoomEnabled(options.zoom_hotkeys ? TRUE : FALSE);
    ComPtr<ICoreWebView2Settings6> settings6;
    if (SUCCEEDED(settings.As(&settings6))) settings6->put_IsSwipeNavigationEnabled(FALSE);
    ComPtr<ICoreWebView2Settings9> settings9;
    if (SUCCEEDED(settings.As(&settings9))) settings9->put_IsNonClientRegionSupportEnabled(TRUE);
  }

  void add_handlers(const WebViewOptions& options) {
    EventRegistrationToken token{};
    // Filters added with request source kinds reach frames of every origin (documents: the page, its
    // dedicated workers and its frames); the older call misses frames of another origin, whose requests
    // would go to the network. Shared and service workers are left out: they run no bridge.
    ComPtr<ICoreWebView2_22> webview22;
    const bool source_kinds = SUCCEEDED(webview_.As(&webview22));
    for (const auto& scheme : options.custom_schemes) {
      const std::string base = (options.https_schemes ? "https://" : "http://") + scheme + ".localhost/";
      hosts_.insert(base);
      const std::wstring filter = widen(base + "*");
      if (source_kinds) {
        webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
      } else {
        webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      }
    }
    webview_->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              resource_requested(args);
              return S_OK;
            })
            .Get(),
        &token);
    webview_->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              // The top-level document's messages (frames post through their own frame objects).
              posted(document_, true, document_origin_, args);
              return S_OK;
            })
            .Get(),
        &token);
    // The page's frames (those of the top-level document; the runtime names nested ones nowhere this SDK
    // reaches), each a document of its own.
    ComPtr<ICoreWebView2_4> webview4;
    if (SUCCEEDED(webview_.As(&webview4))) {
      webview4->add_FrameCreated(
          handler<ICoreWebView2FrameCreatedEventHandler>(
              IID_ICoreWebView2FrameCreatedEventHandler,
              [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                frame_created(args);
                return S_OK;
              })
              .Get(),
          &token);
    }
    // Every navigation is allowed (nothing is cancelled). From a top-level navigation's start the engine
    // runs ExecuteScript in the incoming document: the current one is no longer addressed (its scripts
    // are dropped) until the navigation commits (a new document) or ends without a commit (it stays).
    webview_->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              UINT64 id = 0;
              if (args != nullptr) args->get_NavigationId(&id);
              navigation_ = id;
              addressed_ = false;
              return S_OK;
            })
            .Get(),
        &token);
    webview_->add_ContentLoading(
        handler<ICoreWebView2ContentLoadingEventHandler>(
            IID_ICoreWebView2ContentLoadingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
              const std::string now = url();
              // A committed top-level load: every document of the web view is replaced by the new one.
              end_all_documents();
              navigation_.reset();
              addressed_ = true;
              document_ = ++last_document_;
              document_origin_ = origin_of(now);
              const DocumentInfo started{document_, true, document_origin_, now};
              guarded("a document", [&] { events_.document_started(started); });
              guarded("a page load", [&] { events_.page_load_started(now); });
              return S_OK;
            })
            .Get(),
        &token);
    webview_->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              UINT64 id = 0;
              if (args != nullptr) args->get_NavigationId(&id);
              // Ended without a commit (cancelled, failed, or a download): the current document stays.
              if (navigation_ == id) {
                navigation_.reset();
                addressed_ = true;
              }
              const std::string now = url();
              guarded("a page load", [&] { events_.page_load_finished(now); });
              return S_OK;
            })
            .Get(),
        &token);
    // Keys typed into the page reach the engine's window in its own process, never this thread's loop:
    // the window's menu accelerators are matched here, and what matches nothing goes on to the page.
    controller_->add_AcceleratorKeyPressed(
        handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
              COREWEBVIEW2_KEY_EVENT_KIND kind{};
              UINT key = 0;
              if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
              if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
                return S_OK;
              }
              if (window_.run_accelerator(key)) args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    // New windows (target=_blank, window.open): handled, with no web view, so nothing opens.
    webview_->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    // The page's window.close(): the web view goes, the window stays.
    webview_->add_WindowCloseRequested(
        handler<ICoreWebView2WindowCloseRequestedEventHandler>(
            IID_ICoreWebView2WindowCloseRequestedEventHandler,
            [this](ICoreWebView2*, IUnknown*) {
              // Closing releases this handler too: the rest runs from the loop.
              loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.expired()) return;
                close();
                guarded("a page's close", [this] { events_.close_requested_by_page(); });
              });
              return S_OK;
            })
            .Get(),
        &token);
  }

  void resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri))) return;
    SchemeRequest incoming;
    incoming.url = take_text(uri);
    const bool ours = std::ranges::any_of(hosts_, [&](const std::string& base) { return incoming.url.starts_with(base); });
    if (!ours) return;  // the engine loads it as usual
    LPWSTR method = nullptr;
    incoming.method = SUCCEEDED(request->get_Method(&method)) ? take_text(method) : "GET";
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (SUCCEEDED(request->get_Headers(&headers)) && SUCCEEDED(headers->GetIterator(&iterator))) {
      BOOL has = FALSE;
      while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) incoming.headers.emplace_back(take_text(name), take_text(value));
        BOOL more = FALSE;
        if (FAILED(iterator->MoveNext(&more)) || !more) break;
      }
    }
    auto pending = std::make_unique<PendingRequest>();
    pending->environment = environment_;
    pending->args = args;
    if (FAILED(args->GetDeferral(&pending->deferral))) return;
    // To the seam: the body read whole, with a responder holding the engine's deferral.
    ComPtr<IStream> content;
    if (SUCCEEDED(request->get_Content(&content))) incoming.body = read_stream(content.Get());
    guarded("a scheme request", [&] {
      events_.scheme_request(std::move(incoming), Responder(loop_, std::move(pending)));
    });
  }

  // The engine's own drop targets on the container's windows give way to ours.
  void take_over_drops() {
    drop_target_.Attach(new DropTarget(container_, window_.events()));
    EnumChildWindows(
        container_,
        [](HWND child, LPARAM target) -> BOOL {
          RevokeDragDrop(child);
          RegisterDragDrop(child, reinterpret_cast<IDropTarget*>(target));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(drop_target_.Get()));
  }

  Win32Loop& loop_;
  Win32Window& window_;
  WebViewEvents& events_;
  HWND container_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  ComPtr<IDropTarget> drop_target_;
  std::set<std::string> hosts_;  // "http://ipc.localhost/", ...
  DocumentId document_ = 0;  // the top-level document; 0 before the first load and after the end
  std::string document_origin_;  // the origin of its URL
  bool addressed_ = true;        // false while a top-level navigation is under way
  std::optional<UINT64> navigation_;  // that navigation (NavigationStarting's id), until it commits or ends
  DocumentId last_document_ = 0;
  std::map<std::uint64_t, Frame> frames_;  // by a key of our own, given at FrameCreated
  std::uint64_t last_frame_ = 0;
  std::set<DocumentId> opaque_;  // documents whose layer script said their origin is opaque
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires when the web view closes
};

}  // namespace

WebView2Host::WebView2Host(Win32Loop& loop, WebView2Engine engine) : loop_(loop), engine_(std::move(engine)) {}
WebView2Host::~WebView2Host() = default;

bool WebView2Host::runtime_available() {
  if (!runtime_checked_) {
    runtime_checked_ = true;
    runtime_available_ = engine_.runtime_available && engine_.runtime_available();
  }
  return runtime_available_;
}

// One environment per data folder; with SHELL_WEBVIEW_AUTOMATION "true", one for all (the first's folder).
Result<ComPtr<ICoreWebView2Environment>> WebView2Host::environment(const WebViewOptions& options) {
  wchar_t automation[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"SHELL_WEBVIEW_AUTOMATION", automation, 8);
  const bool grouped = length == 4 && std::wstring_view(automation, 4) == L"true";
  const std::wstring folder = options.data_folder ? options.data_folder->wstring() : std::wstring();
  const std::wstring key = grouped ? L"" : folder;
  if (auto found = environments_.find(key); found != environments_.end()) return found->second;
  if (!engine_.create_environment) return failure("there is no WebView2 loader");

  // COM, apartment-threaded, on this (the main) thread; OLE on top for the drop targets.
  if (!com_ready_) {
    OleInitialize(nullptr);
    com_ready_ = true;
  }
  ComPtr<ICoreWebView2EnvironmentOptions> environment_options;
  environment_options.Attach(new EnvironmentOptions(widen(options.browser_arguments), user_language(),
                                                    options.browser_extensions, options.fluent_overlay_scrollbars));
  auto creation = std::make_shared<Creation<ICoreWebView2Environment>>();
  auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [creation](HRESULT result, ICoreWebView2Environment* made) {
        creation->result = result;
        creation->done = true;
        if (!creation->abandoned && SUCCEEDED(result)) creation->made = made;
        return S_OK;
      });
  const HRESULT started = engine_.create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(),
                                                     environment_options.Get(), completed.Get());
  if (FAILED(started)) return failure(engine_error(started));
  if (!pump_until(creation->done)) {
    creation->abandoned = true;
    return failure("the program is ending");
  }
  if (FAILED(creation->result) || !creation->made) {
    return failure(engine_error(FAILED(creation->result) ? creation->result : E_POINTER));
  }
  environments_.emplace(key, creation->made);
  return creation->made;
}

Result<std::unique_ptr<WebView>> WebView2Host::create(Win32Window& window, const WebViewOptions& options,
                                                      WebViewEvents& events) {
  auto view = std::make_unique<Win32WebView>(loop_, window, events);
  if (auto created = view->create(*this, options); !created) return std::unexpected(created.error());
  return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace pellanova::platform::win32
