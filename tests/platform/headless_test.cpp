// The headless platform is what every unit test stands on: its loop, its DPI arithmetic and its page
// side must behave like a real backend.
#include "platform/headless/headless.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pellanova::platform::headless {
namespace {

using namespace std::chrono_literals;

// Each callback appends one string, so a single vector comparison checks both which events came
// and in what order. Some detail is dropped: `moved` and `drag` carry no values and `scale` keeps
// only the new width, so a test that needs the height or the factor must read it from the window.
struct RecordingWindowEvents : WindowEvents {
  std::vector<std::string> seen;
  void resized(PhysicalSize s) override { seen.push_back("resized " + std::to_string(s.width) + "x" + std::to_string(s.height)); }
  void moved(PhysicalPosition) override { seen.push_back("moved"); }
  void close_requested() override { seen.push_back("close_requested"); }
  void destroyed() override { seen.push_back("destroyed"); }
  void focus_changed(bool f) override { seen.push_back(f ? "focus" : "blur"); }
  void scale_changed(double, PhysicalSize s) override { seen.push_back("scale " + std::to_string(s.width)); }
  void theme_changed(Theme t) override { seen.push_back(t == Theme::Dark ? "dark" : "light"); }
  void drag_drop(const DragDrop&) override { seen.push_back("drag"); }
};

// Document starts and ends go to their own vectors and not to `seen`, so a test can check each
// list but not how document events fall between the page load events.
struct RecordingWebViewEvents : WebViewEvents {
  std::vector<std::string> seen;
  // Must be set before a scheme request arrives, because calling an empty std::function throws
  // std::bad_function_call.
  std::function<void(SchemeRequest, SchemeResponder)> on_request;
  void scheme_request(SchemeRequest request, SchemeResponder respond) override { on_request(std::move(request), std::move(respond)); }
  std::vector<DocumentInfo> documents;
  std::vector<DocumentId> gone;
  void document_started(const DocumentInfo& document) override { documents.push_back(document); }
  void document_gone(DocumentId document) override { gone.push_back(document); }
  void message(std::string text, const DocumentInfo& source) override {
    seen.push_back("message " + text + " " + source.url);
  }
  void page_load_started(const std::string& url) override { seen.push_back("started " + url); }
  void page_load_finished(const std::string& url) override { seen.push_back("finished " + url); }
  void close_requested_by_page() override { seen.push_back("page close"); }
};

TEST(HeadlessLoop, RunsPostsAndTimersInOrderAndEndsWithTheExitCode) {
  HeadlessLoop loop;
  std::vector<int> order;
  // The 20 ms timer is posted before the 10 ms one, so getting 2 before 3 shows that due time
  // decides. The timers that push 3 and 4 have the same delay and must keep their posting order.
  loop.post_delayed(20ms, [&] { order.push_back(3); });
  loop.post_delayed(10ms, [&] { order.push_back(2); });
  loop.post_delayed(20ms, [&] { order.push_back(4); loop.exit(7); });
  // Only the posting happens on the other thread. The task itself runs inside `run`, on the test's
  // thread, so `order` needs no lock. The join puts the task in the queue before the loop starts.
  std::thread other([&] { loop.post([&] { order.push_back(1); }); });
  other.join();
  EXPECT_EQ(loop.run(), 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(loop.exit_code(), 7);

  // Test pumps: timers wait for the clock.
  order.clear();
  loop.post_delayed(50ms, [&] { order.push_back(5); });
  loop.run_until_idle();
  EXPECT_TRUE(order.empty());
  // 49 ms leaves the 50 ms timer one short. The further 1 ms brings the clock to exactly 50, so a
  // timer is due when its time is reached, not only once it has passed.
  loop.advance(49ms);
  EXPECT_TRUE(order.empty());
  loop.advance(1ms);
  EXPECT_EQ(order, (std::vector<int>{5}));
}

TEST(HeadlessLoop, RunWaitsForTasksPostedFromOtherThreads) {
  HeadlessLoop loop;
  std::thread worker([&] {
    // The delay lets `run` start with nothing queued, in all likelihood, so it has to wait for
    // work instead of returning when idle.
    std::this_thread::sleep_for(20ms);
    loop.post([&] { loop.exit(0); });
  });
  EXPECT_EQ(loop.run(), 0);
  worker.join();
}

TEST(HeadlessWindow, SizesFollowTheMonitorScale) {
  struct Case { unsigned dpi; std::uint32_t width, height; };
  // The default logical size is 800 x 600 and the scale is dpi / 96: 120 gives 1.25 and so 1000 x
  // 750, 144 gives 1.5 and so 1200 x 900.
  for (auto c : {Case{96, 800, 600}, Case{120, 1000, 750}, Case{144, 1200, 900}}) {
    HeadlessPlatform platform;
    platform.set_primary_dpi(c.dpi);
    RecordingWindowEvents events;
    WindowAttributes attributes;
    attributes.title = "Pellanova";
    auto window = platform.create_window(attributes, events);
    ASSERT_TRUE(window);
    EXPECT_EQ((*window)->inner_size(), (PhysicalSize{c.width, c.height})) << c.dpi;
    EXPECT_DOUBLE_EQ((*window)->scale_factor(), c.dpi / 96.0);
    EXPECT_EQ((*window)->title(), "Pellanova");
  }
}

TEST(HeadlessWindow, PlacementAndUserActions) {
  HeadlessPlatform platform;
  // Two monitors side by side: the left covers x from 0 to 1000, the right from 1000 to 3000 at
  // twice the scale.
  Monitor left, right;
  left.size = left.work_area_size = {1000, 800};
  right.position = right.work_area_position = {1000, 0};
  right.size = right.work_area_size = {2000, 1000};
  right.scale_factor = 2.0;
  platform.set_monitors({left, right});

  RecordingWindowEvents events;
  WindowAttributes attributes;
  attributes.position = LogicalPosition{1200, 100};  // beyond the left monitor; 2400 physical on the 2x one
  auto window = platform.create_window(attributes, events);
  ASSERT_TRUE(window);
  auto& native = static_cast<HeadlessWindow&>(**window);
  // The right monitor's scale applies to position and size alike: 1200 x 2 = 2400 and 100 x 2 =
  // 200, and the default 800 x 600 becomes 1600 x 1200.
  EXPECT_EQ(*native.outer_position(), (PhysicalPosition{2400, 200}));
  EXPECT_EQ(native.inner_size(), (PhysicalSize{1600, 1200}));
  EXPECT_EQ(native.current_monitor()->position.x, 1000);

  // With no position given, the window is centred on the left monitor: (1000 - 800) / 2 = 100
  // across and (800 - 600) / 2 = 100 down. Decorations are off, so the sum needs only the 800 x
  // 600 of the content.
  WindowAttributes centred;
  centred.center = true;
  centred.decorations = false;
  auto second = platform.create_window(centred, events);
  EXPECT_EQ(*(*second)->outer_position(), (PhysicalPosition{100, 100}));

  // The resize is in physical pixels. At scale 2, 640 x 480 is 320 x 240 logical, and the change
  // to scale 1 keeps the logical size, so the window ends at 320 x 240 physical. That change is
  // reported as one `scale` event with no `resized` beside it.
  native.user_resize({640, 480});
  native.user_focus(true);
  native.change_scale(1.0);
  native.click_close();
  EXPECT_EQ(native.inner_size(), (PhysicalSize{320, 240}));
  platform.set_system_theme(Theme::Dark);
  EXPECT_EQ(platform.system_theme(), Theme::Dark);
  native.destroy();
  native.click_close();  // a destroyed window reports nothing more
  // "dark" comes twice because both windows report to the same `events` and each hears of the
  // theme change.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"resized 640x480", "focus", "scale 320", "close_requested",
                                                   "dark", "dark", "destroyed"}));
  EXPECT_FALSE(native.outer_position());
  EXPECT_EQ(platform.windows().size(), 1u);
}

TEST(HeadlessWebView, RecordsScriptsAndAnswersSchemeRequestsFromAnyThread) {
  HeadlessPlatform platform;
  RecordingWindowEvents window_events;
  RecordingWebViewEvents events;
  std::vector<std::thread> workers;
  // The responder is moved into a worker thread, so the answer may come after this callback has
  // returned. The body is copied because `request` ends with the callback. The URL arrives still
  // percent-encoded.
  events.on_request = [&](SchemeRequest request, SchemeResponder respond) {
    EXPECT_EQ(request.url, "ipc://localhost/plugin%3Awindow%7Ctitle?x=1");
    workers.emplace_back([respond = std::move(respond), body = request.body]() mutable {
      respond(SchemeResponse{200, {{"Content-Type", "application/json"}}, body});
    });
  };
  auto window = platform.create_window({}, window_events);
  WebViewOptions options;
  options.label = "main";
  options.url = "https://example.test/auth/login";
  options.document_start_scripts = {platform.webview_layer_script()};
  auto view = platform.create_webview(**window, options, events);
  ASSERT_TRUE(view);
  auto* headless = platform.webview("main");
  ASSERT_EQ(headless, view->get());
  EXPECT_EQ(platform.window_of("main"), window->get());
  EXPECT_EQ(headless->navigations(), std::vector<std::string>{"https://example.test/auth/login"});

  auto response = headless->scheme_request(
      make_scheme_request("POST", "ipc://localhost/plugin%3Awindow%7Ctitle?x=1", {}, {'4', '2'}));
  // Joined before the ASSERT below, which would leave the test on failure: destroying a
  // std::thread that is still joinable ends the whole program.
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, (std::vector<std::uint8_t>{'4', '2'}));

  // Taken before the load, which puts another document on top; afterwards this id is what `gone`
  // must hold.
  const DocumentId first = headless->top_document();
  ASSERT_TRUE((*view)->evaluate_script(first, "a()"));
  headless->post_message("{}", "https://example.test/");
  headless->load("https://example.test/home");
  headless->page_close();
  // The start script from the options is not listed here, only scripts passed to
  // `evaluate_script`.
  EXPECT_EQ(headless->evaluated_scripts(), std::vector<std::string>{"a()"});
  EXPECT_FALSE((*view)->evaluate_script(headless->top_document(), "b()"));
  // The first page's document went with the load; the new one is another.
  ASSERT_EQ(events.documents.size(), 2u);
  EXPECT_EQ(events.documents[0].origin, "https://example.test");
  EXPECT_EQ(events.gone, std::vector<DocumentId>{first});
  EXPECT_NE(events.documents[1].id, first);
  // Creating the view reported a document but no page load, so the login page does not appear
  // here; the explicit `load` reports both start and finish.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"message {} https://example.test/", "started https://example.test/home",
                                                   "finished https://example.test/home", "page close"}));
}

TEST(HeadlessPlatform, FlavoursAndInjectedFailures) {
  HeadlessPlatform platform;
  EXPECT_EQ(platform.scheme_base("ipc", false), "ipc://localhost/");
  EXPECT_EQ(platform.known_folder(KnownFolder::LocalData), std::filesystem::path("/home/headless/.local/share"));
  platform.set_flavor(Flavor::Windows);
  // Under the Windows flavour the scheme name moves into the host of a web address, instead of
  // being the URL's own scheme.
  EXPECT_EQ(platform.scheme_base("ipc", true), "https://ipc.localhost/");
  EXPECT_EQ(platform.os_name(), "windows");
  platform.set_known_folder(KnownFolder::LocalData, std::nullopt);
  EXPECT_FALSE(platform.known_folder(KnownFolder::LocalData));

  RecordingWindowEvents events;
  // The failure is used up by one call: the next `create_window` below succeeds.
  platform.fail_next_window("failed to create window");
  auto failed = platform.create_window({}, events);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to create window");
  EXPECT_TRUE(platform.create_window({}, events));
}

}  // namespace
}  // namespace pellanova::platform::headless
