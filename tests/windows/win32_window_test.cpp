// The Win32 window changes (`apply`), run under Wine: each change is made on a real window and read back
// from Win32.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.hpp"

namespace {

using namespace pellanova::platform;
namespace wc = window_change;

// Takes the window's reports and does nothing with them, so the tests judge a change by what the
// window and Win32 say afterwards. A close request is ignored too: nothing here destroys the
// window in answer to one.
struct Quiet final : WindowEvents {
  void resized(PhysicalSize) override {}
  void moved(PhysicalPosition) override {}
  void close_requested() override {}
  void destroyed() override {}
  void focus_changed(bool) override {}
  void scale_changed(double, PhysicalSize) override {}
  void theme_changed(Theme) override {}
  void drag_drop(const DragDrop&) override {}
};

// The platform is made on the first call and shared by the tests of this process. If creation
// fails, the initialiser throws and the static stays unset, so the next call tries again.
Platform& platform() {
  static std::unique_ptr<Platform> made = [] {
    auto created = pellanova::platform::win32::create_platform();
    if (!created) throw std::runtime_error(created.error());
    return std::move(*created);
  }();
  return *made;
}

// Google Test builds a new fixture for each test, so a test starts with its own window. `events_`
// is declared before `window_` because members are destroyed in reverse order: the window holding
// a reference to the sink goes first.
class Win32WindowChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowAttributes attributes;
    attributes.title = "Changes";
    attributes.inner_size = {400, 300};
    attributes.position = LogicalPosition{50, 50};
    auto created = platform().create_window(attributes, events_);
    ASSERT_TRUE(created) << created.error();
    window_ = std::move(*created);
    // Finds the raw handle by class and title, so the title must stay equal to the one set in the
    // attributes. No class name is set there, which makes the backend's default class name part of
    // what is checked.
    handle_ = FindWindowW(L"Window Class", L"Changes");
    ASSERT_NE(handle_, nullptr);
  }

  // A failed ASSERT returns from this helper, not from the test that called it; the test goes on
  // with its next line.
  void apply(const WindowChange& change) {
    auto applied = window_->apply(change);
    ASSERT_TRUE(applied) << applied.error();
  }
  LONG_PTR ex_style() const { return GetWindowLongPtrW(handle_, GWL_EXSTYLE); }
  // The left and top of a client rectangle are 0 by definition, so right and bottom are its width
  // and height.
  SIZE client() const {
    RECT rect{};
    GetClientRect(handle_, &rect);
    return SIZE{rect.right, rect.bottom};
  }

  Quiet events_;
  std::unique_ptr<Window> window_;
  HWND handle_ = nullptr;
};

TEST_F(Win32WindowChanges, SwitchesReadBackFromWin32) {
  struct Case {
    const char* name;
    WindowChange on, off;
    // Gets both the portable window and the raw handle, so a case can ask whichever one shows the
    // state.
    std::function<bool(const Window&, HWND)> state;
  };
  // Builds a check for one extended style bit. The bit is captured by value because the returned
  // lambda runs long after this call has ended.
  const auto ex = [](LONG_PTR bit) { return [bit](const Window&, HWND h) { return (GetWindowLongPtrW(h, GWL_EXSTYLE) & bit) != 0; }; };
  // `on` is the step away from a new window's state, even where the switch itself is set to false:
  // "not resizable" applies Resizable{false} and then expects !is_resizable().
  const std::vector<Case> cases = {
      {"always on top", wc::AlwaysOnTop{true}, wc::AlwaysOnTop{false}, [](const Window& w, HWND) { return w.is_always_on_top(); }},
      {"hidden", wc::Hide{}, wc::Show{}, [](const Window& w, HWND) { return !w.is_visible(); }},
      {"minimised", wc::Minimize{}, wc::Unminimize{}, [](const Window& w, HWND) { return w.is_minimized(); }},
      {"not resizable", wc::Resizable{false}, wc::Resizable{true}, [](const Window& w, HWND) { return !w.is_resizable(); }},
      {"not maximisable", wc::Maximizable{false}, wc::Maximizable{true}, [](const Window& w, HWND) { return !w.is_maximizable(); }},
      {"not minimisable", wc::Minimizable{false}, wc::Minimizable{true}, [](const Window& w, HWND) { return !w.is_minimizable(); }},
      {"undecorated", wc::Decorations{false}, wc::Decorations{true}, [](const Window& w, HWND) { return !w.is_decorated(); }},
      {"disabled", wc::Enabled{false}, wc::Enabled{true}, [](const Window& w, HWND) { return !w.is_enabled(); }},
      {"not closable", wc::Closable{false}, wc::Closable{true},
       [](const Window& w, HWND h) {
         // Looks at the system menu as well as the window's own flag, because the close item must
         // be greyed with it. FALSE asks for the window's current menu; TRUE would reset it to the
         // default one.
         return !w.is_closable() && (GetMenuState(GetSystemMenu(h, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
       }},
      {"not focusable", wc::Focusable{false}, wc::Focusable{true}, ex(WS_EX_NOACTIVATE)},
      {"no taskbar button", wc::SkipTaskbar{true}, wc::SkipTaskbar{false}, ex(WS_EX_TOOLWINDOW)},
      {"mouse passes through", wc::IgnoreCursorEvents{true}, wc::IgnoreCursorEvents{false}, ex(WS_EX_TRANSPARENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this first check, a state that was already set would pass as the effect of the
    // change. All cases share one window, so each has to end where it began.
    EXPECT_FALSE(c.state(*window_, handle_));
    apply(c.on);
    EXPECT_TRUE(c.state(*window_, handle_));
    apply(c.off);
    EXPECT_FALSE(c.state(*window_, handle_));
  }
}

TEST_F(Win32WindowChanges, SizesPositionsAndLimits) {
  // The same numbers are expected back whichever way the last flag is set, so the test relies on a
  // display where both units agree.
  apply(wc::Size{{640, 480, false}});
  EXPECT_EQ(client().cx, 640);
  EXPECT_EQ(client().cy, 480);
  apply(wc::Size{{500, 350, true}});
  EXPECT_EQ(client().cx, 500);
  EXPECT_EQ(client().cy, 350);
  apply(wc::Position{{120, 90, true}});
  // Positions are those of the outer frame, while the sizes above are those of the client area.
  EXPECT_EQ(window_->outer_position().value(), (PhysicalPosition{120, 90}));

  // A minimum size larger than the window enlarges it; a smaller size then stops at the limit.
  apply(wc::MinSize{UnitSize{600, 450, false}});
  // The window was 500 wide, so reaching 600 shows that setting the limit resizes it without a
  // separate size change.
  EXPECT_GE(client().cx, 600);
  apply(wc::Size{{200, 200, false}});
  EXPECT_EQ(client().cx, 600);
  EXPECT_EQ(client().cy, 450);
  // Sets both limits in one change. The empty first one lifts the 600x450 minimum; were it still
  // in force, the window could not shrink to the new 300x250 maximum.
  apply(wc::SizeConstraints{std::nullopt, LogicalSize{300, 250}});
  EXPECT_EQ(client().cx, 300);
  EXPECT_EQ(client().cy, 250);
  // An empty maximum lifts the limit, otherwise the width would stop at 300 instead of reaching
  // 700.
  apply(wc::MaxSize{std::nullopt});
  apply(wc::Size{{700, 500, false}});
  EXPECT_EQ(client().cx, 700);
}

TEST_F(Win32WindowChanges, FullscreenCoversTheMonitorAndComesBack) {
  // Taken before the switch, as this is the size that leaving fullscreen must bring back.
  const SIZE before = client();
  apply(wc::Fullscreen{true});
  EXPECT_TRUE(window_->is_fullscreen());
  const Monitor monitor = window_->current_monitor().value();
  // Compared with the whole monitor, not its work area, so the client area has to cover the
  // taskbar's place too.
  EXPECT_EQ(window_->inner_size(), monitor.size);
  apply(wc::Fullscreen{false});
  EXPECT_FALSE(window_->is_fullscreen());
  EXPECT_EQ(client().cx, before.cx);
  EXPECT_EQ(client().cy, before.cy);
  EXPECT_TRUE(window_->is_decorated());
}

TEST_F(Win32WindowChanges, IconAndCentre) {
  // Four bytes for each of 16 x 16 pixels, 1024 in all. The ImageView is given a pointer to them,
  // so the vector has to live through the call.
  const std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xff);
  apply(wc::Icon{ImageView{pixels.data(), 16, 16}});
  // WM_GETICON answers 0 when no big icon has been set on the window.
  EXPECT_NE(SendMessageW(handle_, WM_GETICON, ICON_BIG, 0), 0);
  apply(wc::Center{});
  const Monitor monitor = window_->current_monitor().value();
  const PhysicalPosition at = window_->outer_position().value();
  const PhysicalSize outer = window_->outer_size();
  // Compares the two horizontal centres within the work area. The tolerance of 1 absorbs
  // whole-pixel rounding: a window 401 wide at x 311 has its centre at 511.5, where a work area
  // 1024 wide has it at 512.
  EXPECT_NEAR(at.x + outer.width / 2.0, monitor.work_area_position.x + monitor.work_area_size.width / 2.0, 1);
}

TEST_F(Win32WindowChanges, RefusalsNameTheirReason) {
  const std::string unsupported = "this change of a window is not supported on this platform";
  const std::vector<std::pair<WindowChange, std::string>> cases = {
      {wc::Icon{ImageView{}}, "the icon has no pixels"},
      {wc::Effects{}, unsupported},
      {wc::Shadow{true}, unsupported},
      {wc::TitleBarStyle{"overlay"}, unsupported},
      {wc::SimpleFullscreen{true}, unsupported},
      {wc::VisibleOnAllWorkspaces{true}, unsupported},
      {wc::BadgeCount{3}, unsupported},
  };
  // The exact text is compared, so rewording a refusal in the backend means changing this table
  // too.
  for (const auto& [change, text] : cases) {
    auto applied = window_->apply(change);
    // Has to be an ASSERT: error() may not be read from a result that holds a value.
    ASSERT_FALSE(applied) << text;
    EXPECT_EQ(applied.error(), text);
  }
}

// Every cursor icon is shown as the system cursor nearest to it, over the client area (WM_SETCURSOR).
TEST_F(Win32WindowChanges, CursorIconsAreTheirNearestSystemCursors) {
  using enum wc::Cursor;
  // The IDC_ macros are narrow or wide strings depending on UNICODE, so the type is taken from one
  // of them.
  const std::pair<wc::Cursor, decltype(IDC_ARROW)> cases[] = {
      {Default, IDC_ARROW},      {Arrow, IDC_ARROW},         {ContextMenu, IDC_ARROW},  {Alias, IDC_ARROW},
      {Copy, IDC_ARROW},         {ZoomIn, IDC_ARROW},        {ZoomOut, IDC_ARROW},      {Crosshair, IDC_CROSS},
      {Cell, IDC_CROSS},         {Hand, IDC_HAND},           {Pointer, IDC_HAND},       {Grab, IDC_HAND},
      {Grabbing, IDC_HAND},      {Text, IDC_IBEAM},          {VerticalText, IDC_IBEAM}, {Move, IDC_SIZEALL},
      {AllScroll, IDC_SIZEALL},  {Wait, IDC_WAIT},           {Progress, IDC_APPSTARTING}, {Help, IDC_HELP},
      {NotAllowed, IDC_NO},      {NoDrop, IDC_NO},           {EResize, IDC_SIZEWE},     {WResize, IDC_SIZEWE},
      {EwResize, IDC_SIZEWE},    {ColResize, IDC_SIZEWE},    {NResize, IDC_SIZENS},     {SResize, IDC_SIZENS},
      {NsResize, IDC_SIZENS},    {RowResize, IDC_SIZENS},    {NeResize, IDC_SIZENESW},  {SwResize, IDC_SIZENESW},
      {NeswResize, IDC_SIZENESW}, {NwResize, IDC_SIZENWSE},  {SeResize, IDC_SIZENWSE},  {NwseResize, IDC_SIZENWSE},
  };
  // An icon added to the enumeration, with its count, stops the build until it has a row here.
  static_assert(std::size(cases) == wc::kCursorCount);
  for (const auto& [icon, system] : cases) {
    SCOPED_TRACE(static_cast<int>(icon));
    // Clears the cursor first. Neighbouring rows often expect the same one, and a leftover would
    // let a change that did nothing pass.
    SetCursor(nullptr);
    apply(wc::CursorIcon{icon});
    // Sent by hand, since no real mouse moves here: the window under the cursor, then the hit-test
    // code and the mouse message.
    SendMessageW(handle_, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // System cursors are shared, so loading one again gives the same handle and the two can be
    // compared directly.
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, system));
  }
  // Hidden, the window shows no cursor whatever its icon; shown again, the icon's.
  apply(wc::CursorVisible{false});
  SendMessageW(handle_, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), nullptr);
  // No WM_SETCURSOR follows, so the change itself must put the cursor back. The expected one
  // belongs to the last row of the table, the icon still set.
  apply(wc::CursorVisible{true});
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZENWSE));
}

// The taskbar and the window's flashing take every status and kind the portable code decodes.
TEST_F(Win32WindowChanges, EveryProgressStatusAndAttentionKindApplies) {
  using enum wc::ProgressStatus;
  // Checks that the change is accepted; what the taskbar draws is not read back.
  for (const wc::ProgressStatus status : {None, Normal, Indeterminate, Paused, Error}) {
    SCOPED_TRACE(static_cast<int>(status));
    apply(wc::ProgressBar{status, 40});
  }
  // Both fields may be missing, and the change must still succeed.
  apply(wc::ProgressBar{std::nullopt, std::nullopt});
  // Each element is spelled as an optional because the braces need one common type. The last holds
  // no kind at all.
  for (const auto kind : {std::optional(wc::AttentionKind::Critical), std::optional(wc::AttentionKind::Informational),
                          std::optional<wc::AttentionKind>()}) {
    apply(wc::RequestUserAttention{kind});
  }
}

}  // namespace
