// The Windows platform object: process set-up (DPI awareness, raw input), the web view runtime check
// through Microsoft's loader, dialogs, monitors, folders, the system theme and platform values.
#include "platform/win32/win32_platform.hpp"

// windows.h (through the backend's internals) comes before the other system headers.
#include "platform/win32/win32_internal.hpp"
#include "platform/win32/win32_webview.hpp"

#include <commctrl.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <thread>

namespace pellanova::platform::win32 {

std::wstring widen(std::string_view text) {
  // The conversion functions treat a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted, so the string
  // gets exactly the converted size: the two bytes of "é" give one wide character. With flags 0,
  // malformed UTF-8 is replaced by U+FFFD instead of failing the call.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  // Measures, then converts, as widen() does. The last two arguments must be null for CP_UTF8.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

namespace {

// The process's DPI awareness, declared once: per-monitor version 2, else per-monitor (version 1), else
// SetProcessDpiAwareness, else SetProcessDPIAware; each function looked up at run time.
void declare_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  using SetAwareness = HRESULT(WINAPI*)(int);
  using SetAware = BOOL(WINAPI*)();
  if (auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // -4 and -3 are the pseudo-handles of per-monitor awareness version 2 and version 1. A system
    // that has the function but not version 2 rejects the first, and the second is tried. The
    // older functions below are only for systems without this one.
    if (!set_context(reinterpret_cast<HANDLE>(-4))) set_context(reinterpret_cast<HANDLE>(-3));
    return;
  }
  if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
    return;
  }
  if (auto set_aware = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) set_aware();
}

// Mouse and keyboard (usage page 1, usages 2 and 6) with device-change notifications only.
void register_raw_input(HWND target) {
  RAWINPUTDEVICE devices[2]{};
  for (int i = 0; i < 2; ++i) {
    devices[i].usUsagePage = 1;
    devices[i].usUsage = i == 0 ? 2 : 6;
    devices[i].dwFlags = RIDEV_DEVNOTIFY;
    devices[i].hwndTarget = target;
  }
  RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
}

bool process_dpi_aware() {
  using IsAware = BOOL(WINAPI*)();
  auto is_aware = system_function<IsAware>(L"user32.dll", "IsProcessDPIAware");
  // A system without the function counts as not aware, and dpi_for_monitor() then uses the default
  // of 96.
  return is_aware != nullptr && is_aware();
}

DWORD windows_build() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // Worked out on the first call and kept. RtlGetVersion reports the real version, whereas
  // GetVersionEx answers according to the program's manifest.
  static const DWORD build = [] {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    auto get_version = system_function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    // A status of 0 is success. Failure and systems before Windows 10 both give build 0, so that
    // tests such as `>= 17763` are simply false for them.
    if (get_version == nullptr || get_version(&info) != 0) return DWORD{0};
    return info.dwMajorVersion >= 10 ? info.dwBuildNumber : DWORD{0};
  }();
  return build;
}

constexpr const wchar_t* kRuntimeDownload = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK missing_runtime_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // For this notification lparam points to the HREF text of the clicked link, which is the
    // address that the dialog's content was built with.
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  }
  // S_OK for a button click lets the dialog close; another value would keep it open.
  return S_OK;
}

std::optional<std::filesystem::path> known_folder_path(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(result) && path != nullptr) found = std::filesystem::path(path);
  // The buffer must be freed whether or not the call succeeded, and CoTaskMemFree accepts null.
  // The path has been copied into `found` by then.
  CoTaskMemFree(path);
  return found;
}

class Win32Platform final : public Platform {
 public:
  Win32Platform(std::unique_ptr<Win32Loop> loop, WebView2Engine engine)
      : loop_(std::move(loop)), webview2_(*loop_, std::move(engine)) {
    theme_ = read_system_theme();
    // The listener runs on each settings change the loop is told of, and many of these do not
    // concern the theme; the comparison with theme_ lets only a real change through to the
    // windows.
    loop_->set_theme_listener([this] {
      const Theme now = read_system_theme();
      if (now == theme_) return;
      theme_ = now;
      // A copy of the list, since a window's reaction could add or remove windows and so
      // invalidate iterators into the loop's own vector.
      auto windows = loop_->windows();
      for (Win32Window* window : windows) window->system_theme_changed(now);
    });
  }

  EventLoop& loop() override { return *loop_; }

  bool webview_runtime_available() override { return webview2_.runtime_available(); }
  // WebView2's default background colour is opaque or fully transparent (ICoreWebView2Controller2).
  bool webview_takes_translucent_background() override { return false; }

  void show_missing_runtime_dialog() override {
    using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    // TaskDialogIndirect exists only in version 6 of the common controls, which a program gets
    // through its manifest. Looking it up at run time lets the program start without it.
    auto task_dialog = system_function<TaskDialogIndirectFn>(L"comctl32.dll", "TaskDialogIndirect");
    if (task_dialog == nullptr) return;  // a failure to show the dialog is ignored
    const std::wstring link = std::wstring(L"<A href=\"") + kRuntimeDownload + L"\">" + kRuntimeDownload + L"</A>";
    const std::wstring text = L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " +
                              link +
                              L"\n\nYou may have it installed on another user account, but it is not available for "
                              L"this one.\n";
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = nullptr;
    // The first flag turns the <A> markup in the content into a clickable link; the second lets
    // Escape and the close button dismiss the dialog.
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = missing_runtime_callback;
    // The call returns only after the dialog has closed, so the pointers in `config` to the local
    // strings stay valid throughout.
    task_dialog(&config, nullptr, nullptr, nullptr);
  }

  // A message box on a thread of its own with no owner: it blocks no window, and goes when answered.
  void show_about_dialog(Window* /*owner*/, const std::string& title, const std::string& text) override {
    // The texts are converted into the thread's own copies before it starts, because the caller's
    // references may be gone while the box is still open.
    std::thread([title = widen(title), text = widen(text)] {
      MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    }).detach();
  }

  Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes, WindowEvents& events) override {
    auto window = Win32Window::create(*loop_, attributes, events);
    // A Result of the derived pointer does not turn into a Result of the base pointer by itself
    // here, so error and value are passed on separately.
    if (!window) return std::unexpected(window.error());
    return std::unique_ptr<Window>(std::move(*window));
  }

  Result<std::unique_ptr<WebView>> create_webview(Window& window, const WebViewOptions& options,
                                                  WebViewEvents& events) override {
    // The web view needs the native handle, so a window of another type, or one without a handle,
    // is refused before the engine is involved.
    auto* native = dynamic_cast<Win32Window*>(&window);
    if (native == nullptr || native->handle() == nullptr) return failure("no window");
    return webview2_.create(*native, options, events);
  }

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> found;
    // The callback must be a plain function pointer, so the lambda captures nothing and the
    // vector's address travels in LPARAM. The enumeration finishes before the call returns, which
    // keeps that address valid. Returning TRUE continues with the next monitor.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
          reinterpret_cast<std::vector<Monitor>*>(data)->push_back(describe_monitor(monitor));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  std::optional<Monitor> primary_monitor() override {
    // The primary monitor has its top left corner at the origin of the virtual screen, so the
    // point (0, 0) lies on it.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (monitor == nullptr) return std::nullopt;
    return describe_monitor(monitor);
  }

  Result<std::pair<double, double>> cursor_position() override {
    POINT point{};
    if (!GetCursorPos(&point)) return failure("the cursor position cannot be read");
    // These are virtual-screen coordinates, which are negative on a monitor to the left of or
    // above the primary one.
    return std::pair{static_cast<double>(point.x), static_cast<double>(point.y)};
  }

  // Gives the cached value, which the listener updates just before it tells the windows, so this
  // answer and theirs change together.
  Theme system_theme() override { return theme_; }

  std::optional<std::filesystem::path> known_folder(KnownFolder folder) override {
    switch (folder) {
      case KnownFolder::Music: return known_folder_path(FOLDERID_Music);
      // Local data and cache share one folder, as do roaming data and configuration below; a
      // caller that needs them apart has to add its own subfolder.
      case KnownFolder::LocalData:
      case KnownFolder::Cache: return known_folder_path(FOLDERID_LocalAppData);
      case KnownFolder::RoamingData:
      case KnownFolder::Config: return known_folder_path(FOLDERID_RoamingAppData);
      case KnownFolder::Documents: return known_folder_path(FOLDERID_Documents);
      case KnownFolder::Downloads: return known_folder_path(FOLDERID_Downloads);
      case KnownFolder::Pictures: return known_folder_path(FOLDERID_Pictures);
      case KnownFolder::Public: return known_folder_path(FOLDERID_Public);
      case KnownFolder::Videos: return known_folder_path(FOLDERID_Videos);
      case KnownFolder::Desktop: return known_folder_path(FOLDERID_Desktop);
      case KnownFolder::Home: return known_folder_path(FOLDERID_Profile);
      case KnownFolder::Templates: return known_folder_path(FOLDERID_Templates);
      case KnownFolder::Fonts: return known_folder_path(FOLDERID_Fonts);
      // Windows has no counterpart to a per-session runtime folder, so the caller gets no value
      // and must handle that.
      case KnownFolder::Runtime: return std::nullopt;
    }
    return std::nullopt;
  }

  std::filesystem::path executable_path() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return {};
      // When the buffer is too small the function fills it and returns its full size, so only a
      // shorter length proves the path complete. A path of 300 characters fills the first 260, the
      // buffer doubles to 520, and the next pass returns 300 and trims the string.
      if (length < path.size()) {
        path.resize(length);
        return path;
      }
      path.resize(path.size() * 2);
    }
  }

  std::filesystem::path temp_folder() override {
    wchar_t path[MAX_PATH + 2] = {};
    // The returned length leaves out the terminator, so it is the exact size of the text. A
    // failure returns 0 and gives an empty path.
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return std::filesystem::path(std::wstring(path, length));
  }

  std::string os_name() override { return "windows"; }
  std::string path_separator() override { return "\\"; }
  std::string path_delimiter() override { return ";"; }
  std::string scheme_base(const std::string& scheme, bool https) override {
    // WebView2 lets a program answer requests to any host: custom schemes are served at NAME.localhost.
    return (https ? "https://" : "http://") + scheme + ".localhost/";
  }
  std::string webview_layer_script() override {
    // The script is joined from two raw literals around kOpaqueOriginMessage, which lands inside a
    // single-quoted JavaScript string and so must hold no quote, backslash or line break. The
    // first test makes a second run in the same document do nothing. The property is defined
    // without `writable` and its object is frozen, so page scripts cannot replace either.
    return R"JS((function () {
  if (window.ipc) return;
  var webview = window.chrome && window.chrome.webview;
  // Bound now, before any script of the page: a page that later replaces Function.prototype.call,
  // String or chrome.webview's members is never handed the text (a call's record holds the invoke key).
  var send = webview && webview.postMessage ? Function.prototype.call.bind(webview.postMessage, webview) : null;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) { send('' + message); }
    })
  });
  // The engine names a message's document by its URL only, which does not show an opaque origin (a
  // sandboxed frame, a sandbox policy): such a document says so first, before any script of the page
  // runs. Saying it only takes rights away, so a page gains nothing by saying it of itself.
  if (send && self.origin === 'null') send(')JS" + std::string(kOpaqueOriginMessage) + R"JS(');
})();
)JS";
  }

 private:
  // The order of these members matters: webview2_ is constructed with a reference to the loop, so
  // loop_ must come first. Destruction runs in reverse, which ends the web view host while the
  // loop still exists.
  std::unique_ptr<Win32Loop> loop_;
  WebView2Host webview2_;
  Theme theme_ = Theme::Light;
};

}  // namespace

UINT dpi_for_monitor(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (auto get_dpi = system_function<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0;
    UINT y = 0;
    // A null monitor, a failed call or a zero result falls through to the screen's device context.
    // The horizontal value is enough, since the effective DPI is the same on both axes.
    if (monitor != nullptr && SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x != 0) return x;
  }
  // A process that is not DPI aware is shown a virtual 96 DPI screen, so asking the device context
  // would add nothing to the default below.
  if (process_dpi_aware()) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    if (dpi > 0) return static_cast<UINT>(dpi);
  }
  return USER_DEFAULT_SCREEN_DPI;
}

UINT dpi_for_window(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  if (auto get_dpi = system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow")) {
    // Zero means that the window is not valid; the monitor's value is used instead.
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  // MONITOR_DEFAULTTONEAREST gives a monitor even for a window that lies wholly off screen.
  return dpi_for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

Monitor describe_monitor(HMONITOR monitor) {
  Monitor result;
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended structure, which has room for the
  // device name.
  info.cbSize = sizeof(info);
  // A monitor that has just been unplugged can fail here; the caller then gets a
  // default-constructed Monitor, not an error.
  if (!GetMonitorInfoW(monitor, &info)) return result;
  result.name = narrow(info.szDevice);
  result.position = {info.rcMonitor.left, info.rcMonitor.top};
  // The right and bottom edges are exclusive, so plain differences give the size: a monitor from
  // -1920 to 0 is 1920 wide. The position stays signed for that reason.
  result.size = {static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
                 static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)};
  // The work area is the monitor without the taskbar and docked toolbars.
  result.work_area_position = {info.rcWork.left, info.rcWork.top};
  result.work_area_size = {static_cast<std::uint32_t>(info.rcWork.right - info.rcWork.left),
                           static_cast<std::uint32_t>(info.rcWork.bottom - info.rcWork.top)};
  // 96 DPI is a scale of 1, so 144 DPI gives 1.5.
  result.scale_factor = static_cast<double>(dpi_for_monitor(monitor)) / USER_DEFAULT_SCREEN_DPI;
  return result;
}

Theme read_system_theme() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  // High contrast is tested first because it overrides the light or dark choice: its colours come
  // from the user's contrast theme, and a dark frame would interfere with them.
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
      (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0) {
    return Theme::Light;
  }
  DWORD light = 1;
  DWORD size = sizeof(light);
  // RRF_RT_REG_DWORD makes a value of another type fail like a missing one, so `light` is used
  // only when a real DWORD was read.
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) == ERROR_SUCCESS) {
    return light == 0 ? Theme::Dark : Theme::Light;
  }
  // The system's own apps-use-dark-mode query (uxtheme ordinal 132), where it exists.
  using ShouldAppsUseDarkMode = bool(WINAPI*)();
  HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The function is exported by number only, and a number may stand for something else on another
  // build, so the build is checked before the call. MAKEINTRESOURCEA passes the ordinal where a
  // name is expected.
  if (uxtheme != nullptr && windows_build() >= 17763) {
    auto query = reinterpret_cast<ShouldAppsUseDarkMode>(
        reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(132))));
    if (query != nullptr && query()) return Theme::Dark;
  }
  return Theme::Light;
}

void apply_frame_theme(HWND window, Theme theme, bool repaint) {
  const DWORD build = windows_build();
  // The attribute is read as a four-byte BOOL, so a C++ bool of one byte would not do for the
  // pointer and size passed below.
  BOOL dark = theme == Theme::Dark ? TRUE : FALSE;
  if (build >= 17763) {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);
    if (auto set_attribute = system_function<SetAttribute>(L"dwmapi.dll", "DwmSetWindowAttribute")) {
      // The attribute's number changed between builds: 17763 uses 19, while 19041 uses 20.
      set_attribute(window, build >= 18986 ? 20 : 19, &dark, sizeof(dark));
    }
  } else {
    // This branch also serves build 0, which windows_build() gives for an unknown version.
    SetPropW(window, L"UseImmersiveDarkModeColors", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dark)));
  }
  if (repaint && IsWindowVisible(window)) {
    // A visible title bar may keep its old colours until it is redrawn. Sending the opposite
    // activation state and then the true one forces that redraw and leaves the frame looking as it
    // should: an active window gets FALSE, then TRUE.
    const bool active = GetActiveWindow() == window;
    SendMessageW(window, WM_NCACTIVATE, active ? FALSE : TRUE, 0);
    SendMessageW(window, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
  }
}

// The loader beside the executable, loaded once at run time.
HMODULE webview2_loader() {
  // The initialiser runs once, even with several threads calling, and its result is kept for the
  // life of the process. That includes a null result, so a loader that was absent at the first
  // call is not looked for again.
  static const HMODULE loader = [] {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means that the path was cut off, and the folder taken from it
    // would be wrong.
    if (length == 0 || length >= MAX_PATH) return HMODULE{nullptr};
    const std::filesystem::path loader_path = std::filesystem::path(path).parent_path() / L"WebView2Loader.dll";
    // The flag needs an absolute path, which the one built here is, and makes Windows look for the
    // loader's own dependencies starting from the loader's folder.
    return LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return loader;
}

// Both functions fetch the loader when they are called, not when the engine is built, so making
// the engine loads no DLL. A missing loader shows up as "no runtime" in the first and as an error
// code in the second.
WebView2Engine loader_engine() {
  WebView2Engine engine;
  // An installed runtime has a version; the version itself is not needed.
  engine.runtime_available = [] {
    using GetVersion = HRESULT(STDAPICALLTYPE*)(const wchar_t*, wchar_t**);
    HMODULE loader = webview2_loader();
    if (loader == nullptr) return false;
    auto get_version = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (get_version == nullptr) return false;
    wchar_t* version = nullptr;
    // The null folder asks for the installed runtime instead of a fixed version shipped with a
    // program.
    const HRESULT result = get_version(nullptr, &version);
    const bool found = SUCCEEDED(result) && version != nullptr;
    // The version string is allocated by the loader and owned by the caller; null is accepted, so
    // the failure path needs no test.
    CoTaskMemFree(version);
    return found;
  };
  engine.create_environment = [](const wchar_t* browser_folder, const wchar_t* data_folder,
                                 ICoreWebView2EnvironmentOptions* options,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> long {
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    HMODULE loader = webview2_loader();
    auto create = loader == nullptr ? nullptr
                                    : reinterpret_cast<Create>(reinterpret_cast<void*>(
                                          GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    // A missing loader or function is reported as an HRESULT, the same kind of value `create`
    // returns, so callers have one form of failure to check. `completed` is not invoked in this
    // case.
    if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The returned code tells only whether creation has started. The environment, or a later
    // error, arrives through `completed`, which needs the calling thread to keep pumping messages.
    return create(browser_folder, data_folder, options, completed);
  };
  return engine;
}

Result<std::unique_ptr<Platform>> create_platform(WebView2Engine engine) {
  // DPI awareness has to be declared before the process creates its first window, and
  // Win32Loop::create() already makes one, so this call must stay first.
  declare_dpi_awareness();
  auto loop = Win32Loop::create();
  if (!loop) return std::unexpected(loop.error());
  register_raw_input(nullptr);
  // The platform takes over the loop here; its constructor then reads the theme and registers the
  // theme listener, so both are in place before a window can be created through it.
  return std::unique_ptr<Platform>(new Win32Platform(std::move(*loop), std::move(engine)));
}

}  // namespace pellanova::platform::win32
