/*
 * Simulates windows, web views and an event loop in memory, so portable code can run without a
 * display or a browser engine. Calls from the portable side change plain fields or are appended to
 * records that can be read back; methods such as user_resize, load and post_message play the user
 * or the page and call the event sinks directly on the caller's stack. Scheme responses take
 * another path: they return as tasks on the platform's loop, whose timers follow a simulated
 * clock. Windows and views keep a reference to the platform and register raw pointers, so the
 * platform must outlive them. Only the loop's own state is guarded by a mutex.
 */
#include "platform/headless/headless.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <variant>

#include "support/overloaded.hpp"

namespace pellanova::platform::headless {

// ---------------------------------------------------------------------------------------------------
// Event loop

int HeadlessLoop::run() {
  // The mutex is held while the queues are inspected and released around each task, because a task
  // may call post, post_delayed or exit, which lock the same non-recursive mutex.
  std::unique_lock lock(mutex_);
  for (;;) {
    // Exit is checked before the next task is taken, so tasks still queued stay there. Clearing
    // the flag lets run be called again; exit_code_ keeps its value.
    if (exit_pending_) {
      exit_pending_ = false;
      return exit_code_.value_or(0);
    }
    if (auto task = take_ready(lock)) {
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (!timers_.empty()) {
      // Nothing else to do: the clock moves to the next deadline at once.
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      // With timers due at 200 ms and 500 ms and the clock at 0, the clock jumps to 200, the next
      // pass runs that timer, and only when nothing is ready again does it jump to 500. No real
      // time is spent waiting.
      now_ = std::max(now_, next->due);
      continue;
    }
    // Reached only with no task and no timer left, so another thread has to post or call exit to
    // wake the loop. A spurious wake-up just repeats the checks.
    wake_.wait(lock);
  }
}

// Takes effect when run next looks at the flag, after the current task has returned. A second call
// before that replaces the code.
void HeadlessLoop::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_pending_ = true;
  exit_code_ = code;
  wake_.notify_all();
}

void HeadlessLoop::post(std::move_only_function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

// The deadline counts from the simulated clock, not from real time. A negative delay is treated as
// zero, and timer_order_ records the posting order to settle equal deadlines.
void HeadlessLoop::post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
  std::lock_guard lock(mutex_);
  timers_.push_back(Timer{now_ + std::max(delay, std::chrono::milliseconds(0)), timer_order_++, std::move(task)});
  wake_.notify_all();
}

// Expects the caller to hold the mutex and returns an empty function when nothing is ready. Posted
// tasks go first, in posting order; a timer is considered only once that queue is empty, even if
// it has been due for longer.
std::move_only_function<void()> HeadlessLoop::take_ready(std::unique_lock<std::mutex>&) {
  if (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }
  auto due = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->due > now_) continue;
    // Picks the earliest deadline, then the lowest order: of two timers due at 50 ms with orders 3
    // and 4, the one with order 3 runs first.
    if (due == timers_.end() || it->due < due->due || (it->due == due->due && it->order < due->order)) due = it;
  }
  if (due == timers_.end()) return {};
  // The task is moved out before erase, which destroys the element and invalidates the iterator.
  auto task = std::move(due->task);
  timers_.erase(due);
  return task;
}

// Runs posted tasks and timers already due without moving the clock, and returns how many ran.
// Tasks posted by those tasks run too, so one that always posts itself again would keep this from
// returning.
std::size_t HeadlessLoop::run_until_idle() {
  std::size_t count = 0;
  std::unique_lock lock(mutex_);
  while (auto task = take_ready(lock)) {
    lock.unlock();
    task();
    ++count;
    lock.lock();
  }
  return count;
}

// Moves the clock in one step, then runs what became due. From 0, advance(100) runs timers due at
// 30 and 60 with the clock already at 100; if the first posts a 50 ms delay, that is due at 150
// and waits for a later call.
void HeadlessLoop::advance(std::chrono::milliseconds by) {
  {
    // This lock must end before run_until_idle, which takes the same mutex.
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  run_until_idle();
}

// Runs the loop on the calling thread until done returns true or the timeout passes. The timeout
// is real time, unlike the timers, so that work on other threads gets a chance to finish. A
// pending exit does not stop it.
bool HeadlessLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The condition is called without the mutex, so it may use the loop's own locking methods. It
    // is tested before each task, which means no further task runs once it holds.
    lock.unlock();
    if (done()) return true;
    lock.lock();
    if (auto task = take_ready(lock)) {
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // The deadline is looked at only when nothing is ready, so even a zero timeout runs the tasks
    // that are already waiting.
    if (Clock::now() >= deadline) return false;
    // Give other threads a moment to post; when nothing comes, let the next timer fire.
    if (wake_.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout && tasks_.empty() &&
        !timers_.empty()) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      // The timer is not run here: moving the clock makes it due, and take_ready returns it on the
      // next pass, after the condition has been tested again.
      now_ = std::max(now_, next->due);
    }
  }
}

// Holds the last code passed to exit, even after run has returned; empty if exit was never called.
std::optional<int> HeadlessLoop::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// True only between a call to exit and the moment run picks it up.
bool HeadlessLoop::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_pending_;
}

// Includes timers that are already due but have not run yet.
std::size_t HeadlessLoop::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

// The queues are swapped into locals declared outside the locked block, so the tasks are destroyed
// after the mutex is released. Destroying a task releases what it captured, and a destructor that
// posts to the loop would otherwise deadlock.
void HeadlessLoop::discard_pending() {
  std::deque<std::move_only_function<void()>> tasks;
  std::vector<Timer> timers;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    timers.swap(timers_);
  }
}

HeadlessLoop::Clock::duration HeadlessLoop::elapsed() const {
  std::lock_guard lock(mutex_);
  return now_;
}

// ---------------------------------------------------------------------------------------------------
// Windows

namespace {

// Frame thickness in physical pixels, not scaled: 8 on the left and right, 31 on top, 8 at the
// bottom. An inner size of 800 x 600 gives an outer size of 816 x 639.
constexpr std::int32_t kFrameSide = 8, kFrameTop = 31, kFrameBottom = 8;

// Rounds to whole pixels, so 800 at scale 1.25 gives 1000.
std::uint32_t to_physical(double logical, double scale) {
  const double value = std::round(logical * scale);
  // Written as a negation so that NaN also ends up as 0, along with zero and negative sizes;
  // converting NaN to an integer would be undefined.
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// Unlike sizes, coordinates may be negative: -10 at scale 1.25 is -12.5 and rounds away from zero
// to -13. The clamp comes before the cast because converting an out-of-range double is undefined.
std::int32_t to_physical_coordinate(double logical, double scale) {
  const double value = std::round(logical * scale);
  return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// The right and bottom edges are exclusive: a monitor at 0 with width 1920 holds x = 1919 but not
// 1920, so a neighbour starting at 1920 does not overlap it. The sums use 64 bits to avoid
// overflow near the coordinate limits.
bool contains(const Monitor& monitor, std::int64_t x, std::int64_t y) {
  return x >= monitor.position.x && y >= monitor.position.y &&
         x < static_cast<std::int64_t>(monitor.position.x) + monitor.size.width &&
         y < static_cast<std::int64_t>(monitor.position.y) + monitor.size.height;
}

}  // namespace

// The requested position is logical, so it is converted with each monitor's own scale and the
// first monitor that contains the result is chosen. With monitors at x = 0 (1920 wide, scale 1)
// and x = 1920 (2560 wide, scale 1.5), a logical x of 2000 misses the first and becomes 3000 on
// the second. If none matches, monitor_ keeps its initial value.
HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, const WindowAttributes& attributes, WindowEvents& events)
    : platform_(platform), attributes_(attributes), events_(events) {
  const auto& monitors = platform_.monitors_;
  if (attributes.position) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const double scale = monitors[i].scale_factor;
      if (contains(monitors[i], to_physical_coordinate(attributes.position->x, scale),
                   to_physical_coordinate(attributes.position->y, scale))) {
        monitor_ = i;
        break;
      }
    }
  }
  // A default Monitor stands in when the index is outside the list, for example after set_monitors
  // with an empty list.
  const Monitor monitor = monitor_ < monitors.size() ? monitors[monitor_] : Monitor{};
  scale_ = monitor.scale_factor;
  inner_ = {to_physical(attributes.inner_size.width, scale_), to_physical(attributes.inner_size.height, scale_)};
  if (attributes.fullscreen) inner_ = monitor.size;
  title_ = attributes.title;
  theme_ = attributes.theme;
  fullscreen_ = attributes.fullscreen;
  maximized_ = attributes.maximized;
  visible_ = attributes.visible;
  // A window created hidden never starts with the focus, whatever the attributes ask for.
  focused_ = attributes.visible && attributes.focus && attributes.focusable;

  // Must follow the assignments to inner_ and fullscreen_, since outer_size reads both to decide
  // whether the frame is added.
  const PhysicalSize outer = outer_size();
  if (attributes.fullscreen) {
    outer_position_ = monitor.position;
  } else if (attributes.position) {
    outer_position_ = {to_physical_coordinate(attributes.position->x, scale_),
                       to_physical_coordinate(attributes.position->y, scale_)};
  } else if (attributes.center) {
    // Sizes are cast to signed first, so a window larger than the work area gets a negative offset
    // instead of a wrapped one. On the default monitor an 816 x 639 outer size lands at (1920 -
    // 816) / 2 = 552 and (1040 - 639) / 2 = 200.
    outer_position_ = {monitor.work_area_position.x +
                           (static_cast<std::int32_t>(monitor.work_area_size.width) - static_cast<std::int32_t>(outer.width)) / 2,
                       monitor.work_area_position.y +
                           (static_cast<std::int32_t>(monitor.work_area_size.height) - static_cast<std::int32_t>(outer.height)) / 2};
  } else {
    // System placement: a cascade from the work area's corner.
    const std::int32_t step = 32 * (1 + platform_.next_cascade_++ % 8);
    // The step runs through 32, 64 and so on up to 256, then starts again at 32 with the ninth
    // window. The counter belongs to the platform, so windows on different monitors share it.
    outer_position_ = {monitor.work_area_position.x + step, monitor.work_area_position.y + step};
  }
  // Moves the window back inside the work area less the margin, without shrinking it. With a right
  // limit of 1920, an 816 wide window at x = 1500 would end at 2316 and moves to 1104. One too
  // large to fit is placed at the work area's left or top edge.
  if (attributes.prevent_overflow_margin && !attributes.fullscreen) {
    const auto margin = *attributes.prevent_overflow_margin;
    const std::int64_t right = static_cast<std::int64_t>(monitor.work_area_position.x) + monitor.work_area_size.width - margin.width;
    const std::int64_t bottom = static_cast<std::int64_t>(monitor.work_area_position.y) + monitor.work_area_size.height - margin.height;
    if (outer_position_.x + static_cast<std::int64_t>(outer.width) > right) {
      outer_position_.x = static_cast<std::int32_t>(std::max<std::int64_t>(monitor.work_area_position.x, right - outer.width));
    }
    if (outer_position_.y + static_cast<std::int64_t>(outer.height) > bottom) {
      outer_position_.y = static_cast<std::int32_t>(std::max<std::int64_t>(monitor.work_area_position.y, bottom - outer.height));
    }
  }
  platform_.windows_.push_back(this);
}

// The window may already have left the list through destroy; erasing it again does nothing.
// Clearing the view's back pointer matters when the view lives longer, because its size method and
// destructor test it. No event is sent.
HeadlessWindow::~HeadlessWindow() {
  std::erase(platform_.windows_, this);
  if (webview_) webview_->window_ = nullptr;
}

Result<PhysicalPosition> HeadlessWindow::inner_position() const {
  if (destroyed_) return std::unexpected(std::string("the window has been destroyed"));
  if (!attributes_.decorations || fullscreen_) return outer_position_;
  // The client area starts inside the frame: an outer position of (100, 100) gives (108, 131).
  return PhysicalPosition{outer_position_.x + kFrameSide, outer_position_.y + kFrameTop};
}

Result<PhysicalPosition> HeadlessWindow::outer_position() const {
  if (destroyed_) return std::unexpected(std::string("the window has been destroyed"));
  return outer_position_;
}

PhysicalSize HeadlessWindow::outer_size() const {
  if (!attributes_.decorations || fullscreen_) return inner_;
  return {inner_.width + 2 * kFrameSide, inner_.height + kFrameTop + kFrameBottom};
}

// The index dates from construction, so moving the window does not change it. Empty if the monitor
// list has since become too short.
std::optional<Monitor> HeadlessWindow::current_monitor() const {
  if (monitor_ >= platform_.monitors_.size()) return std::nullopt;
  return platform_.monitors_[monitor_];
}

Result<void> HeadlessWindow::set_maximized(bool maximized) {
  if (destroyed_) return std::unexpected(std::string("the window has been destroyed"));
  // Only the flags change; size and position stay as they were, and no event is sent.
  maximized_ = maximized;
  if (maximized) minimized_ = false;
  return {};
}

Result<void> HeadlessWindow::set_title(const std::string& title) {
  if (destroyed_) return std::unexpected(std::string("the window has been destroyed"));
  title_ = title;
  return {};
}

Result<void> HeadlessWindow::set_theme(Theme theme) {
  if (destroyed_) return std::unexpected(std::string("the window has been destroyed"));
  theme_ = theme;
  return {};
}

// The state is final before the sink is told: the flags are set, the view is marked gone and the
// platform no longer lists the window. Repeated calls return at once, so the event and the counter
// happen once per window.
void HeadlessWindow::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  ++platform_.destroyed_windows_;
  visible_ = false;
  focused_ = false;
  if (webview_) webview_->gone_ = true;
  std::erase(platform_.windows_, this);
  // Last statement: the sink may release this object.
  events_.destroyed();
}

Result<void> HeadlessWindow::apply(const WindowChange& change) {
  namespace wc = window_change;
  // Every change is recorded, including kinds that the visitor below leaves without effect.
  changes_.push_back(change);
  // Mirrors the change into fields without raising events; the user_ methods are what raise them.
  // The generic lambda at the end takes the kinds with no handler of their own, since overload
  // resolution prefers an exact non-template match. Focus on a hidden window leaves it unfocused.
  std::visit(support::Overloaded{
                 [&](const wc::Size& size) {
                   // A physical size is taken as it is, while a logical one is multiplied by the
                   // window's scale: 800 at scale 1.5 becomes 1200.
                   const double scale = size.size.physical ? 1.0 : scale_;
                   inner_ = {to_physical(size.size.width, scale), to_physical(size.size.height, scale)};
                 },
                 [&](const wc::Position& at) {
                   const double scale = at.position.physical ? 1.0 : scale_;
                   outer_position_ = {to_physical_coordinate(at.position.x, scale),
                                      to_physical_coordinate(at.position.y, scale)};
                 },
                 [&](const wc::Fullscreen& on) { fullscreen_ = on.on; },
                 [&](const wc::Minimize&) { minimized_ = true; },
                 [&](const wc::Unminimize&) { minimized_ = false; },
                 [&](const wc::Show&) { visible_ = true; },
                 [&](const wc::Hide&) { visible_ = false; },
                 [&](const wc::Focus&) { focused_ = visible_; },
                 [&](const wc::Decorations& on) { attributes_.decorations = on.on; },
                 [&](const wc::Resizable& on) { attributes_.resizable = on.on; },
                 [&](const wc::Maximizable& on) { attributes_.maximizable = on.on; },
                 [&](const wc::Minimizable& on) { attributes_.minimizable = on.on; },
                 [&](const wc::Closable& on) { attributes_.closable = on.on; },
                 [&](const wc::AlwaysOnTop& on) { attributes_.always_on_top = on.on; },
                 [](const auto&) {},
             },
             change);
  return {};
}

// Only asks: the window stays open until the portable side calls destroy. Nothing is sent if the
// window is not closable.
void HeadlessWindow::click_close() {
  if (destroyed_ || !attributes_.closable) return;
  events_.close_requested();
}

// The new size is stored before the event, so a handler that queries the window sees the same
// value it was passed. The other user_ methods keep this order too.
void HeadlessWindow::user_resize(PhysicalSize inner) {
  if (destroyed_) return;
  inner_ = inner;
  events_.resized(inner);
}

void HeadlessWindow::user_move(PhysicalPosition outer) {
  if (destroyed_) return;
  outer_position_ = outer;
  events_.moved(outer);
}

void HeadlessWindow::user_focus(bool focused) {
  if (destroyed_) return;
  focused_ = focused;
  events_.focus_changed(focused);
}

void HeadlessWindow::user_minimize(bool minimized) {
  if (destroyed_) return;
  minimized_ = minimized;
}

void HeadlessWindow::change_theme(Theme theme) {
  if (destroyed_) return;
  theme_ = theme;
  events_.theme_changed(theme);
}

void HeadlessWindow::change_scale(double scale) {
  if (destroyed_ || scale <= 0) return;
  // Keeps the logical size: 1000 pixels at scale 1.25 are 800 logical, which makes 1200 at 1.5.
  // The division needs the old scale_, so that field is replaced only afterwards.
  inner_ = {to_physical(inner_.width / scale_, scale), to_physical(inner_.height / scale_, scale)};
  scale_ = scale;
  events_.scale_changed(scale, inner_);
}

void HeadlessWindow::drag_drop(const DragDrop& event) {
  if (destroyed_) return;
  events_.drag_drop(event);
}

// ---------------------------------------------------------------------------------------------------
// Web views

SchemeRequest make_scheme_request(std::string method, std::string url,
                                  std::vector<std::pair<std::string, std::string>> headers,
                                  std::vector<std::uint8_t> body) {
  SchemeRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

// Links itself to the window, then opens the top-level document. This calls document_started from
// inside the constructor, so the sink must be ready for events before create_webview returns.
HeadlessWebView::HeadlessWebView(HeadlessPlatform& platform, HeadlessWindow& window, const WebViewOptions& options,
                                 WebViewEvents& events)
    : platform_(platform), window_(&window), options_(options), events_(events), url_(options.url),
      theme_(options.theme) {
  navigations_.push_back(options.url);
  window.webview_ = this;
  top_ = start_document(options.url, std::nullopt, true);
}

namespace {
// The origin of a URL as an engine serialises it: scheme://host[:port], "null" for other schemes.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "null";
  const auto end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, end));
}
}  // namespace

// An explicit origin replaces the one derived from the URL. The document is stored before the
// event, so a handler can already evaluate scripts in it.
DocumentId HeadlessWebView::start_document(const std::string& url, std::optional<std::string> origin, bool top_level) {
  DocumentInfo info{++next_document_, top_level, origin ? *origin : origin_of(url), url};
  documents_.emplace(info.id, info);
  events_.document_started(info);
  return info.id;
}

DocumentId HeadlessWebView::add_frame(const std::string& url, std::optional<std::string> origin) {
  // The result 0 tells the caller that no frame was added.
  if (gone_) return 0;
  return start_document(url, std::move(origin), false);
}

void HeadlessWebView::remove_frame(DocumentId document) {
  // An unknown or already removed id raises no event.
  if (documents_.erase(document) == 0) return;
  events_.document_gone(document);
}

// Filters the record in evaluation order. Entries are not dropped with their document, so scripts
// of a removed frame can still be read.
std::vector<std::string> HeadlessWebView::scripts_in(DocumentId document) const {
  std::vector<std::string> scripts;
  for (const auto& [id, script] : evaluated_in_) {
    if (id == document) scripts.push_back(script);
  }
  return scripts;
}

void HeadlessWebView::post_message_from(DocumentId document, std::string text) {
  auto found = documents_.find(document);
  if (gone_ || found == documents_.end()) return;
  // Copied because the handler may remove the document or load another page, which would
  // invalidate the map entry.
  const DocumentInfo source = found->second;
  events_.message(std::move(text), source);
}

HeadlessWebView::~HeadlessWebView() {
  // The window pointer is null if the window was destructed first. The comparison keeps the link
  // intact if another view has since taken this one's place.
  if (window_ && window_->webview_ == this) window_->webview_ = nullptr;
}

// Scripts are recorded, not run. One list holds the text alone, the other also the document it was
// meant for.
Result<void> HeadlessWebView::evaluate_script(DocumentId document, const std::string& script) {
  if (gone_) return webview_is_gone();
  if (!documents_.contains(document)) return document_is_gone();
  evaluated_.push_back(script);
  evaluated_in_.emplace_back(document, script);
  return {};
}

// Records the request and updates the URL but leaves the documents alone; call load to replace
// them and raise the page events.
Result<void> HeadlessWebView::navigate(const std::string& url) {
  if (gone_) return webview_is_gone();
  navigations_.push_back(url);
  url_ = url;
  return {};
}

Result<void> HeadlessWebView::apply(const WebViewChange& change) {
  changes_.push_back(change);
  return {};
}

PhysicalSize HeadlessWebView::size() const {
  // A view fills its window, so the size is the window's inner size, or the default PhysicalSize
  // once either is gone.
  return window_ && !gone_ ? window_->inner_size() : PhysicalSize{};
}

void HeadlessWebView::send_scheme_request(SchemeRequest request, std::function<void(SchemeResponse)> on_response) {
  if (gone_) return;
  // Shared between the responder and the task it posts, so the callback stays alive after the
  // responder itself has been released.
  auto callback = std::make_shared<std::function<void(SchemeResponse)>>(std::move(on_response));
  // The responder captures the loop rather than this view, so a late answer does not touch the
  // view. The loop still has to exist at that time.
  HeadlessLoop* loop = &platform_.loop_;
  events_.scheme_request(std::move(request), [loop, callback, answered = false](SchemeResponse response) mutable {
    assert(!answered && "a scheme request is answered once");
    answered = true;
    // The callback runs as a loop task, not inside the responder's call. Since post locks, the
    // answer may come from another thread.
    loop->post([callback, response = std::move(response)]() mutable { (*callback)(std::move(response)); });
  });
}

// Sends the request and runs the loop until the answer arrives. Empty on timeout, and also when
// the view is gone, because then nothing is sent.
std::optional<SchemeResponse> HeadlessWebView::scheme_request(SchemeRequest request, std::chrono::milliseconds timeout) {
  // Held by shared pointer because an answer may arrive after the timeout, when this function's
  // locals no longer exist.
  auto answer = std::make_shared<std::optional<SchemeResponse>>();
  HeadlessLoop& loop = platform_.loop_;
  send_scheme_request(std::move(request), [answer](SchemeResponse response) { *answer = std::move(response); });
  loop.run_until([&] { return answer->has_value(); }, timeout);
  return std::move(*answer);
}

void HeadlessWebView::post_message(std::string text, std::string document_url) {
  if (gone_) return;
  // Poses as the top-level document with the URL given here, without looking it up in documents_.
  // The braced list is evaluated left to right, so the origin is read before the URL is moved
  // away.
  DocumentInfo source{top_, true, origin_of(document_url), std::move(document_url)};
  events_.message(std::move(text), source);
}

void HeadlessWebView::load(const std::string& url) {
  if (gone_) return;
  url_ = url;
  // Ids are collected and the map cleared before any event, so handlers no longer find the old
  // documents and may change the map freely. The old documents are reported gone before the new
  // one starts, and the page load events come last.
  std::vector<DocumentId> old;
  for (const auto& [id, info] : documents_) old.push_back(id);
  documents_.clear();
  for (DocumentId id : old) events_.document_gone(id);
  top_ = start_document(url, std::nullopt, true);
  events_.page_load_started(url);
  events_.page_load_finished(url);
}

void HeadlessWebView::page_close() {
  if (gone_) return;
  // Set first, so that calls the sink makes back into the view already find it gone.
  gone_ = true;
  // Last statement: the sink may release this object.
  events_.close_requested_by_page();
}

// ---------------------------------------------------------------------------------------------------
// Platform

HeadlessPlatform::HeadlessPlatform() {
  Monitor monitor;
  monitor.name = "Headless-1";
  monitor.size = {1920, 1080};
  // The work area is 40 pixels shorter than the screen, so centred windows sit higher than the
  // middle of the full monitor.
  monitor.work_area_size = {1920, 1040};
  monitors_.push_back(monitor);
}

HeadlessPlatform::~HeadlessPlatform() {
  // Pending tasks may hold windows; release them while this platform is still whole.
  loop_.discard_pending();
}

// The first entry counts as the primary monitor. Open windows keep their index and scale.
void HeadlessPlatform::set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }

void HeadlessPlatform::set_primary_dpi(unsigned dpi) {
  if (monitors_.empty()) monitors_.emplace_back();
  // 96 dpi is scale 1, so 144 gives 1.5. Windows already open keep their scale until change_scale
  // is called on them.
  monitors_.front().scale_factor = dpi / 96.0;
}

// Stores the theme and notifies the open windows; their own theme_ fields stay unchanged, unlike
// with change_theme.
void HeadlessPlatform::set_system_theme(Theme theme) {
  system_theme_ = theme;
  const auto open = windows_;
  for (auto* window : open) {
    if (!window->destroyed_) window->events_.theme_changed(theme);
  }
}

void HeadlessPlatform::set_known_folder(KnownFolder folder, std::optional<std::filesystem::path> path) {
  // An empty path is stored as well and makes the folder unavailable, instead of restoring the
  // built-in answer.
  folder_overrides_[folder] = std::move(path);
}

std::vector<HeadlessWindow*> HeadlessPlatform::windows() const { return windows_; }

HeadlessWebView* HeadlessPlatform::webview(const std::string& label) const {
  for (auto* window : windows_) {
    // Labels are compared in window order and the first match wins. Views of destroyed windows are
    // not found, since those windows have left the list.
    if (window->webview_ && window->webview_->options_.label == label) return window->webview_;
  }
  return nullptr;
}

HeadlessWindow* HeadlessPlatform::window_of(const std::string& webview_label) const {
  auto* view = webview(webview_label);
  return view ? view->window_ : nullptr;
}

Result<std::unique_ptr<Window>> HeadlessPlatform::create_window(const WindowAttributes& attributes,
                                                                WindowEvents& events) {
  // A prepared failure is used up by one call. The reset is needed because moving the text out
  // leaves the optional engaged, and the next call would fail as well.
  if (fail_window_) {
    auto text = std::move(*fail_window_);
    fail_window_.reset();
    return std::unexpected(std::move(text));
  }
  return std::make_unique<HeadlessWindow>(*this, attributes, events);
}

Result<std::unique_ptr<WebView>> HeadlessPlatform::create_webview(Window& window, const WebViewOptions& options,
                                                                  WebViewEvents& events) {
  if (fail_webview_) {
    auto text = std::move(*fail_webview_);
    fail_webview_.reset();
    return std::unexpected(std::move(text));
  }
  // The window must come from this backend, because the view links itself to fields that only
  // HeadlessWindow has.
  auto* headless_window = dynamic_cast<HeadlessWindow*>(&window);
  assert(headless_window && "a headless web view lives in a headless window");
  if (headless_window->destroyed_) return std::unexpected(std::string("the window has been destroyed"));
  return std::make_unique<HeadlessWebView>(*this, *headless_window, options, events);
}

std::optional<Monitor> HeadlessPlatform::primary_monitor() {
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::optional<std::filesystem::path> HeadlessPlatform::known_folder(KnownFolder folder) {
  // Overrides come first, for both flavors; an override holding no path ends the search here.
  if (auto it = folder_overrides_.find(folder); it != folder_overrides_.end()) return it->second;
  using enum KnownFolder;
  // The flavor, not the system the code is built on, decides the answers, so both sets of paths
  // can be exercised on one machine.
  if (flavor_ == Flavor::Windows) {
    const std::string home = "C:\\Users\\headless";
    switch (folder) {
      case Home: return home;
      case LocalData: case Cache: return home + "\\AppData\\Local";
      case RoamingData: case Config: return home + "\\AppData\\Roaming";
      case Music: return home + "\\Music";
      case Documents: return home + "\\Documents";
      case Downloads: return home + "\\Downloads";
      case Pictures: return home + "\\Pictures";
      case Public: return std::string("C:\\Users\\Public");
      case Videos: return home + "\\Videos";
      case Desktop: return home + "\\Desktop";
      case Templates: return home + "\\AppData\\Roaming\\Microsoft\\Windows\\Templates";
      // These two have no folder in the Windows flavor, so callers have to cope with an empty
      // result.
      case Fonts: case Runtime: return std::nullopt;
    }
    return std::nullopt;
  }
  // Texts, as for Windows: a path joined with "/" would take the build's separator.
  const std::string home = "/home/headless";
  switch (folder) {
    case Home: return home;
    case LocalData: case RoamingData: return home + "/.local/share";
    case Config: return home + "/.config";
    case Cache: return home + "/.cache";
    case Music: return home + "/Music";
    case Documents: return home + "/Documents";
    case Downloads: return home + "/Downloads";
    case Pictures: return home + "/Pictures";
    case Public: return home + "/Public";
    case Videos: return home + "/Videos";
    case Desktop: return home + "/Desktop";
    case Templates: return home + "/Templates";
    case Fonts: return home + "/.local/share/fonts";
    case Runtime: return std::string("/run/user/1000");
  }
  return std::nullopt;
}

std::filesystem::path HeadlessPlatform::executable_path() {
  return flavor_ == Flavor::Windows ? std::filesystem::path("C:\\Program Files\\Pellanova\\pellanova.exe")
                                    : std::filesystem::path("/opt/pellanova/pellanova");
}

std::filesystem::path HeadlessPlatform::temp_folder() {
  return flavor_ == Flavor::Windows ? std::filesystem::path("C:\\Users\\headless\\AppData\\Local\\Temp")
                                    : std::filesystem::path("/tmp");
}

std::string HeadlessPlatform::os_name() { return flavor_ == Flavor::Windows ? "windows" : "linux"; }
std::string HeadlessPlatform::path_separator() { return flavor_ == Flavor::Windows ? "\\" : "/"; }
std::string HeadlessPlatform::path_delimiter() { return flavor_ == Flavor::Windows ? ";" : ":"; }

std::string HeadlessPlatform::scheme_base(const std::string& scheme, bool https) {
  if (flavor_ == Flavor::Windows) return std::string(https ? "https://" : "http://") + scheme + ".localhost/";
  return scheme + "://localhost/";
}

// Gives pages one window.ipc.postMessage for either flavor by wrapping that engine's own channel.
// A property defined this way is read-only by default and the object is frozen, so page scripts
// cannot replace either.
std::string HeadlessPlatform::webview_layer_script() {
  const char* post = flavor_ == Flavor::Windows ? "window.chrome.webview.postMessage(message)"
                                                : "window.webkit.messageHandlers.ipc.postMessage(message)";
  return std::string("Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function (message) { ") +
         post + "; } }) });";
}

// Menus: remembered as the portable code hands them over; a test picks items by menu id.
Result<void> HeadlessWindow::set_menu(std::optional<MenuSpec> menu, MenuActivated activated) {
  menu_ = std::move(menu);
  menu_activated_ = std::move(activated);
  return {};
}

Result<void> HeadlessWindow::popup_menu(const MenuSpec& menu, std::optional<PhysicalPosition> at,
                                        MenuActivated activated) {
  // Nothing is shown and the call returns at once; pick_menu_item with from_popup set stands for
  // the user's choice.
  popup_ = menu;
  popup_at_ = at;
  popup_activated_ = std::move(activated);
  return {};
}

void HeadlessWindow::pick_menu_item(const std::string& id, bool from_popup) {
  // Copied first: picking may replace the window's menu and with it the stored callback.
  MenuActivated activated = from_popup ? popup_activated_ : menu_activated_;
  // The id is passed on without checking that the menu contains it. With no callback stored, the
  // pick does nothing.
  if (activated) activated(id);
}

void HeadlessPlatform::show_about_dialog(Window* owner, const std::string& title, const std::string& text) {
  // Only recorded: the call does not block, and the owner is kept as a plain pointer.
  about_dialogs_.push_back({owner, title, text});
}

}  // namespace pellanova::platform::headless
