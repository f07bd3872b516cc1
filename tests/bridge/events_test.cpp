/*
 * Drives an EventHub directly over fake web views that record what they are given, with no plugin
 * in between. The hub reads the fixture's list of web views through a callback. Listening sends a
 * registration to the page and hands out an id; an emission picks the matching ids and sends a web
 * view that has some a single delivery naming them. The fixture parses delivery scripts back into
 * event, payload and ids. Ids count up from 0 over the whole hub, so the expected ones follow from
 * the order of the listen calls.
 */
#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/shell.hpp"
#include "tests/fixture/system_libraries.hpp"
#include "tests/kit/fake_webview.hpp"

namespace pellanova {
namespace {

using Kind = EventTarget::Kind;

using testing::FakeWebView;

// The ids and the payload of a delivery script.
struct Delivered {
  std::string event;
  Json payload;
  std::vector<std::uint32_t> ids;
};

// Cuts the script at the fixed pieces around its three variable parts. The check of the head is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
Delivered parse_delivery(const std::string& script) {
  const std::string head = "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
                           "fn && fn({event: '";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  // The first match ends the name, since a valid event name cannot contain a quote.
  const auto name_end = script.find("', payload: ", head.size());
  // Searched from the end, so a payload that itself contains this text is not cut short. The brace
  // found closes the event object and is not part of the payload: in `{"a":1}}, [0]` it is the
  // second one.
  const auto ids_start = script.rfind("}, [");
  Delivered delivered;
  delivered.event = script.substr(head.size(), name_end - head.size());
  const auto payload_start = name_end + std::string("', payload: ").size();
  delivered.payload = Json::parse(script.substr(payload_start, ids_start - payload_start));
  const auto ids_end = script.rfind("]) })()");
  // With ids_start at p, the list opens at p + 3. For [0,1] it closes at p + 7, and the length p +
  // 7 - p - 2 = 5 takes in both brackets, which leaves a JSON array to parse.
  delivered.ids = Json::parse(script.substr(ids_start + 3, ids_end - ids_start - 2)).get<std::vector<std::uint32_t>>();
  return delivered;
}

// Tests add web views by label and refer to them by it afterwards. The documents of different web
// views share the id kPage, so the hub has to tell them apart by label and id together.
class EventHubTest : public ::testing::Test {
 protected:
  static constexpr platform::DocumentId kPage = 1;  // each web view's one document
  // The reference stays valid when more web views are added: the list holds pointers, and growing
  // it does not move the records.
  FakeWebView& add_webview(const std::string& label, FakeWebView::Options options = {}) {
    webviews.push_back(testing::fake_webview_record(label, std::move(options)));
    return testing::fake_webview(*webviews.back());
  }
  // Throws for an unknown label, so a misspelt one ends the test at once.
  WebViewRecord& record(const std::string& label) {
    for (auto& webview : webviews) {
      if (webview->label == label) return *webview;
    }
    throw std::runtime_error("no web view " + label);
  }
  FakeWebView& view(const std::string& label) { return testing::fake_webview(record(label)); }

  // For registrations that are expected to work. A failure is reported and gives 0, which is also
  // a real id, so tests of refusals call hub.listen themselves.
  std::uint32_t listen(const std::string& label, const std::string& event, const EventTarget& target,
                       std::uint32_t handler = 7) {
    auto id = hub.listen(record(label), kPage, event, target, handler);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
  // Deliveries that reached a web view since the last call, registration scripts skipped.
  std::vector<Delivered> deliveries(const std::string& label) {
    std::vector<Delivered> found;
    for (const auto& script : view(label).scripts) {
      if (script.find(kListenersFunctionName) != std::string::npos) found.push_back(parse_delivery(script));
    }
    // Registration scripts are cleared too, so tests call this once after listening to start from
    // an empty record.
    view(label).scripts.clear();
    return found;
  }

  std::vector<std::shared_ptr<WebViewRecord>> webviews;
  // Declared after webviews, which its callback reads: members are destroyed in reverse order, so
  // the list outlives the hub. Going through the callback also lets the hub see web views added
  // after it was built.
  EventHub hub{[this] { return webviews; }};
};

TEST(EventNameTest, FollowsTheNameRule) {
  testing::UnicodeRows rows;
  // Letters and digits of other scripts count as alphanumeric, the Roman numeral sign included,
  // and an empty name is valid.
  for (const char* name : {"my-event/sub:x_1", "", "shell://resize", "événement", "事件٣", "Ⅻ"}) {
    if (rows.skip(testing::beyond_ascii(name))) continue;
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  }
  // The last name is a single byte that is not valid UTF-8.
  for (const char* name : {"bad name", "a.b", "a*", "tab\t", "quote'", "\xff"}) {
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  }
  PELLANOVA_REPORT_SKIPPED_ROWS(rows);
}

TEST(EventTargetTest, ReadsAndWritesTheJsonForm) {
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"Any"})")), EventTarget::any());
  // A label beside App is ignored, not refused.
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"App","label":"x"})")), EventTarget::app());
  EXPECT_EQ(EventTarget::from_json(Json::parse(R"({"kind":"WebviewWindow","label":"main"})")),
            EventTarget::webview_window("main"));
  EXPECT_EQ(EventTarget::webview("main").to_json().dump(), R"({"kind":"Webview","label":"main"})");
  EXPECT_EQ(EventTarget::any().to_json().dump(), R"({"kind":"Any"})");
  // A Window target needs its label, and as a string. A bare string is no target, even when it
  // spells a known kind.
  for (const char* bad : {R"("Any")", R"({})", R"({"kind":"Everything"})", R"({"kind":"Window"})",
                          R"({"kind":"Window","label":3})", "null"}) {
    EXPECT_FALSE(EventTarget::from_json(Json::parse(bad))) << bad;
  }
}

TEST_F(EventHubTest, IdsAreConsecutiveAndSharedAcrossWebViews) {
  add_webview("main");
  add_webview("other");
  // One counter serves the whole hub: neither another web view nor another event name starts a new
  // series.
  EXPECT_EQ(listen("main", "a", EventTarget::any()), 0u);
  EXPECT_EQ(listen("main", "a", EventTarget::any()), 1u);
  EXPECT_EQ(listen("other", "a", EventTarget::any()), 2u);
  EXPECT_EQ(listen("main", "b", EventTarget::any()), 3u);
  EXPECT_EQ(hub.listener_ids("main", "a"), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(hub.listener_ids("other", "a"), (std::vector<std::uint32_t>{2}));
  // Each registration script went to the listening web view only.
  EXPECT_EQ(view("main").scripts.size(), 3u);
  EXPECT_EQ(view("other").scripts.size(), 1u);
  // The page gets the id as the key, with the target and the handler id beside it; 7 is the
  // default of the fixture's listen.
  EXPECT_NE(view("other").scripts[0].find("'2', { value: { target: {\"kind\":\"Any\"}, handlerId: 7 }"),
            std::string::npos);
}

TEST_F(EventHubTest, ListenOnAGoneWebViewRecordsNothing) {
  // The fake now turns scripts down, so the registration cannot reach the page. The hub must not
  // keep the listener then, or it would name an id the page has never heard of.
  add_webview("main").refuse = true;
  auto id = hub.listen(record("main"), kPage, "a", EventTarget::any(), 1);
  EXPECT_FALSE(id);
  EXPECT_TRUE(hub.listener_ids("main", "a").empty());
  // The other way to fail: the record is still there, but its native web view is gone.
  record("main").native.reset();
  EXPECT_FALSE(hub.listen(record("main"), kPage, "a", EventTarget::any(), 1));
  EXPECT_TRUE(hub.listener_ids("main", "a").empty());
}

TEST_F(EventHubTest, EmitReachesEveryListenerWithTheExactScript) {
  add_webview("main");
  add_webview("quiet");
  add_webview("other");
  // emit ignores targets, so even the listener for a web view called elsewhere is reached. The ids
  // are 0 and 1 in main, 2 in other and 3 in quiet.
  listen("main", "x", EventTarget::app());
  listen("main", "x", EventTarget::webview("elsewhere"));
  listen("other", "x", EventTarget::any());
  listen("quiet", "y", EventTarget::any());
  deliveries("main"), deliveries("other"), deliveries("quiet");

  ASSERT_TRUE(hub.emit("x", nullptr));
  // The whole record is compared, which also shows that the two listeners share one script.
  EXPECT_EQ(view("main").scripts,
            std::vector<std::string>{"(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
                                     "fn && fn({event: 'x', payload: null}, [0,1]) })()"});
  EXPECT_TRUE(view("quiet").scripts.empty());  // no set for "x": no script
  auto other = deliveries("other");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].ids, std::vector<std::uint32_t>{2});

  // The text holds both kinds of quote because the payload is written into script source and has
  // to read back unchanged.
  const Json payload = Json::parse(R"({"text":"it's \"quoted\"","n":[1,2.5]})");
  ASSERT_TRUE(hub.emit("x", payload));
  EXPECT_EQ(deliveries("other")[0].payload, payload);
}

// Where the web view calls page functions, a delivery is a call of the listeners function with the event
// object and the listener ids as JSON texts (read as JSON.parse reads them: a "__proto__" key stays a
// key), on the main thread and when the emission comes from another thread; a refusal is the emission's
// failure, as a refused script is.
TEST_F(EventHubTest, WebViewsThatCallPageFunctionsGetTheDeliveryAsArguments) {
  FakeWebView::Options calling;
  calling.calls_page_functions = true;
  auto& view = add_webview("main", calling);
  const Json payload = Json::parse(R"({"__proto__":{"a":1},"s":"it's \"q\""})");
  const testing::PageFunctionCall expected{
      kPage, std::string(kListenersFunctionName), {Json{{"event", "x"}, {"payload", payload}}.dump(), "[0,1]"}};

  listen("main", "x", EventTarget::any());
  listen("main", "x", EventTarget::app());
  // Removes whatever the registrations left, so the check below can show that the delivery used no
  // script.
  view.scripts.clear();
  ASSERT_TRUE(hub.emit("x", payload));
  EXPECT_EQ(view.function_calls, std::vector<testing::PageFunctionCall>{expected});
  EXPECT_TRUE(view.scripts.empty());

  std::vector<std::move_only_function<void()>> posted;
  // The second argument tells the hub whether it is on the main thread and how to post work there.
  // The answer false sends the emission down the posting path, and posted keeps the task until the
  // test runs it. This hub counts its own ids from 0, so the same expected call fits.
  EventHub threaded{[this] { return webviews; },
                    {[] { return false; }, [&](std::move_only_function<void()> task) { posted.push_back(std::move(task)); }}};
  ASSERT_TRUE(threaded.listen(record("main"), kPage, "x", EventTarget::any(), 7));
  ASSERT_TRUE(threaded.listen(record("main"), kPage, "x", EventTarget::any(), 8));
  view.function_calls.clear();
  ASSERT_TRUE(threaded.emit("x", payload));
  EXPECT_TRUE(view.function_calls.empty());  // not before the main thread's turn
  // One task for the emission, and none from the two listen calls before it.
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(view.function_calls, std::vector<testing::PageFunctionCall>{expected});

  // Back to the first hub, which still has its two listeners and delivers directly, so the refusal
  // comes back as the result of emit.
  view.refuse = true;
  EXPECT_FALSE(hub.emit("x", payload));
}

TEST_F(EventHubTest, EmitToMatchesTargetsByTheTable) {
  add_webview("main");
  // One listener per target; ids 0..7 in this order.
  const std::vector<EventTarget> listeners{
      EventTarget::any(),          EventTarget::any_label("main"),      EventTarget::app(),
      EventTarget::window("main"), EventTarget::webview("main"),        EventTarget::webview_window("main"),
      EventTarget::window("other"), EventTarget::any_label("other"),
  };
  for (const auto& target : listeners) listen("main", "e", target);
  deliveries("main");

  struct Case {
    EventTarget emission;
    std::vector<std::uint32_t> reached;
  };
  // A Window, Webview or WebviewWindow emission matches the Any listener, the AnyLabel listener of
  // its label, and its own kind with that label: window main gives 0, 1 and 3 and leaves out the
  // WebviewWindow listener 5. AnyLabel main takes in all three kinds for main but not App, whose
  // listener 2 appears in the Any and App rows alone.
  const std::vector<Case> cases{
      {EventTarget::any(), {0, 1, 2, 3, 4, 5, 6, 7}},
      {EventTarget::any_label("main"), {0, 1, 3, 4, 5}},
      {EventTarget::app(), {0, 2}},
      {EventTarget::window("main"), {0, 1, 3}},
      {EventTarget::webview("main"), {0, 1, 4}},
      {EventTarget::webview_window("main"), {0, 1, 5}},
      {EventTarget::window("other"), {0, 6, 7}},
      {EventTarget::webview("nobody"), {0}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(hub.emit_to(c.emission, "e", nullptr));
    auto delivered = deliveries("main");
    // Listener 0 matches in each row, so there is one script even for the label nobody.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].ids, c.reached) << c.emission.to_json().dump();
  }
}

TEST_F(EventHubTest, WindowAndWebViewEmissionsUseTheirOwnRules) {
  add_webview("main");
  // The two listens alternate, so the resize listeners get even ids and the w listeners odd ones:
  // the third target, WebviewWindow main, has 4 and 5.
  for (const auto& target : {EventTarget::any(), EventTarget::window("main"), EventTarget::webview_window("main"),
                             EventTarget::any_label("main"), EventTarget::webview("main"),
                             EventTarget::window("other")}) {
    listen("main", std::string(builtin_event::kResize), target);
    listen("main", "w", target);
  }
  deliveries("main");

  // Unlike emit_to with a Window target, a window report reaches the WebviewWindow listener and
  // passes over the AnyLabel one, id 6.
  hub.window_resized("main", {1000, 750});
  auto resize = deliveries("main");
  ASSERT_EQ(resize.size(), 1u);
  EXPECT_EQ(resize[0].event, "shell://resize");
  EXPECT_EQ(resize[0].payload, Json::parse(R"({"width":1000,"height":750})"));
  EXPECT_EQ(resize[0].ids, (std::vector<std::uint32_t>{0, 2, 4}));  // Any, Window main, WebviewWindow main

  // Here the Window listener 3 and the AnyLabel listener 7 are left out.
  ASSERT_TRUE(hub.emit_to_webview("main", "w", nullptr));
  EXPECT_EQ(deliveries("main")[0].ids, (std::vector<std::uint32_t>{1, 5, 9}));  // Any, WebviewWindow, Webview
}

TEST_F(EventHubTest, DeliveryStopsAtTheFirstWebViewThatRefuses) {
  add_webview("first");
  add_webview("broken");
  add_webview("last");
  for (const char* label : {"first", "broken", "last"}) listen(label, "x", EventTarget::any());
  deliveries("first"), deliveries("broken"), deliveries("last");
  // Set after the registrations, which need the web view to accept their scripts.
  view("broken").refuse = true;

  // The hub goes through the web views in list order, so first already has its delivery when
  // broken refuses. That delivery is not taken back, and last is not tried.
  EXPECT_FALSE(hub.emit("x", 1));
  EXPECT_EQ(deliveries("first").size(), 1u);
  EXPECT_TRUE(deliveries("last").empty());
}

TEST_F(EventHubTest, UnlistenRemovesOnlyTheDocumentsOwnIdAndIgnoresUnknowns) {
  add_webview("main");
  add_webview("other");
  const auto kept = listen("main", "x", EventTarget::any());
  const auto dropped = listen("main", "x", EventTarget::any());
  const auto others = listen("other", "x", EventTarget::any());
  hub.unlisten("main", kPage, "x", dropped);
  hub.unlisten("main", kPage, "x", 999);
  // An id counts only together with the event it was registered for: kept under another name
  // removes nothing.
  hub.unlisten("main", kPage, "nothing", kept);
  hub.unlisten("main", kPage, "y", kept);
  // Another document's listener, named by its id: by a frame of the same web view, or by another web view.
  hub.unlisten("main", kPage + 1, "x", kept);
  hub.unlisten("other", kPage, "x", kept);
  hub.unlisten("main", kPage, "x", others);
  EXPECT_EQ(hub.listener_ids("main", "x"), std::vector<std::uint32_t>{kept});
  EXPECT_EQ(hub.listener_ids("other", "x"), std::vector<std::uint32_t>{others});
  hub.unlisten("main", kPage, "x", kept);
  EXPECT_TRUE(hub.listener_ids("main", "x").empty());
  deliveries("main");
  ASSERT_TRUE(hub.emit("x", nullptr));
  EXPECT_TRUE(deliveries("main").empty());  // the name's set was dropped: no script at all
  EXPECT_EQ(deliveries("other").size(), 1u);
}

TEST_F(EventHubTest, CloseRequestsFollowTheListeners) {
  add_webview("main");
  const std::string close(builtin_event::kCloseRequested);

  // Only an Any listener: the window closes, and the event is handed over before it goes.
  const auto any = listen("main", close, EventTarget::any());
  // Neither this listener nor the next hears the request or holds the window: AnyLabel main does
  // not count here, and the Window listener names another label.
  listen("main", close, EventTarget::any_label("main"));
  listen("main", close, EventTarget::window("other"));
  deliveries("main");
  // True means that the window may close.
  EXPECT_TRUE(hub.request_close("main"));
  auto delivered = deliveries("main");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].ids, std::vector<std::uint32_t>{any});
  EXPECT_TRUE(delivered[0].payload.is_null());

  // A WebviewWindow (or Window) listener keeps it open until it is unlistened.
  for (const auto& target : {EventTarget::webview_window("main"), EventTarget::window("main")}) {
    const auto keeper = listen("main", close, target);
    deliveries("main");
    EXPECT_FALSE(hub.request_close("main"));
    // A refused close is still delivered, to the Any listener as well as to the keeper.
    EXPECT_EQ(deliveries("main")[0].ids, (std::vector<std::uint32_t>{any, keeper}));
    hub.unlisten("main", kPage, close, keeper);
    // The same request is granted now, so the hub decides at each request from the listeners it
    // has at that moment.
    EXPECT_TRUE(hub.request_close("main"));
    deliveries("main");
  }
}

TEST_F(EventHubTest, AReplacedDocumentsListenersNoLongerCount) {
  add_webview("main");
  add_webview("other");
  listen("main", std::string(builtin_event::kCloseRequested), EventTarget::webview_window("main"));
  listen("other", "x", EventTarget::any());
  EXPECT_TRUE(hub.keeps_window_open("main"));
  // Takes a label and no document id: what main registered is dropped, and other keeps its
  // listener.
  hub.forget_webview("main");
  EXPECT_FALSE(hub.keeps_window_open("main"));
  EXPECT_TRUE(hub.listener_ids("main", std::string(builtin_event::kCloseRequested)).empty());
  EXPECT_EQ(hub.listener_ids("other", "x").size(), 1u);
}

TEST_F(EventHubTest, ADocumentsListenersAreBounded) {
  add_webview("main");
  add_webview("other");
  // The names alternate, so each holds 5000 listeners when the limit is reached: the count runs
  // over all of the document's event names.
  for (std::size_t i = 0; i < EventHub::kListenersPerDocument; ++i) {
    ASSERT_TRUE(hub.listen(record("main"), kPage, i % 2 ? "a" : "b", EventTarget::any(), 1));
  }
  const std::size_t scripts = view("main").scripts.size();
  // A name the document has not used before does not get around the limit.
  auto refused = hub.listen(record("main"), kPage, "c", EventTarget::any(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many event listeners: a page holds at most 10000 (unlisten some first)");
  EXPECT_EQ(view("main").scripts.size(), scripts);  // nothing registered in the page
  EXPECT_EQ(hub.listener_count(), EventHub::kListenersPerDocument);
  // Other pages are not affected; unlistening makes room; the document's end empties its share.
  EXPECT_TRUE(hub.listen(record("other"), kPage, "c", EventTarget::any(), 1));
  hub.unlisten("main", kPage, "a", hub.listener_ids("main", "a").front());
  EXPECT_TRUE(hub.listen(record("main"), kPage, "c", EventTarget::any(), 1));
  // The hub holds 10001 listeners here: 10000 in main, where one was removed and one added, and 1
  // in other. That last one stays, although its document has the same id.
  hub.forget_document("main", kPage);
  EXPECT_EQ(hub.listener_count(), 1u);
}

TEST_F(EventHubTest, BuiltInPayloads) {
  add_webview("main");
  for (auto name : {builtin_event::kMove, builtin_event::kFocus, builtin_event::kBlur, builtin_event::kScaleChange,
                    builtin_event::kThemeChanged, builtin_event::kDragEnter, builtin_event::kDragOver,
                    builtin_event::kDragDrop, builtin_event::kDragLeave, builtin_event::kDestroyed,
                    builtin_event::kWindowCreated, builtin_event::kWebviewCreated}) {
    // Two listeners per name, so the number of ids in a delivery shows whether the event went
    // beyond the Any listener.
    listen("main", std::string(name), EventTarget::any_label("main"));
    listen("main", std::string(name), EventTarget::any());
  }
  deliveries("main");

  using platform::DragDrop;
  struct Case {
    // A function, so that the emission happens inside the loop, after the earlier deliveries were
    // cleared.
    std::function<void()> emit;
    std::string event;
    const char* payload;
    std::size_t reached;  // AnyLabel main is reached by the drag events only
  };
  // Over carries a position and drops the paths it was given, and Leave carries null. The two
  // created rows expect both listeners as well, although their payload names second and not main.
  // Window positions may be negative.
  const std::vector<Case> cases{
      {[&] { hub.window_moved("main", {-8, 20}); }, "shell://move", R"({"x":-8,"y":20})", 1},
      {[&] { hub.window_focus_changed("main", true); }, "shell://focus", "null", 1},
      {[&] { hub.window_focus_changed("main", false); }, "shell://blur", "null", 1},
      {[&] { hub.window_scale_changed("main", 1.25, {1000, 750}); }, "shell://scale-change",
       R"({"scaleFactor":1.25,"size":{"width":1000,"height":750}})", 1},
      {[&] { hub.window_theme_changed("main", Theme::Dark); }, "shell://theme-changed", R"("dark")", 1},
      {[&] { hub.window_theme_changed("main", Theme::Light); }, "shell://theme-changed", R"("light")", 1},
      {[&] { hub.window_drag_drop("main", DragDrop{DragDrop::Kind::Enter, {"/a b", "/c"}, 1.5, 2}); },
       "shell://drag-enter", R"({"paths":["/a b","/c"],"position":{"x":1.5,"y":2.0}})", 2},
      {[&] { hub.window_drag_drop("main", DragDrop{DragDrop::Kind::Over, {"/ignored"}, 3, 4}); },
       "shell://drag-over", R"({"position":{"x":3.0,"y":4.0}})", 2},
      {[&] { hub.window_drag_drop("main", DragDrop{DragDrop::Kind::Drop, {"/a"}, 5, 6}); }, "shell://drag-drop",
       R"({"paths":["/a"],"position":{"x":5.0,"y":6.0}})", 2},
      {[&] { hub.window_drag_drop("main", DragDrop{DragDrop::Kind::Leave, {}, 0, 0}); }, "shell://drag-leave",
       "null", 2},
      {[&] { hub.window_destroyed("main"); }, "shell://destroyed", "null", 1},
      {[&] { hub.window_created("second"); }, "shell://window-created", R"({"label":"second"})", 2},
      {[&] { hub.webview_created("second"); }, "shell://webview-created", R"({"label":"second"})", 2},
  };
  for (const auto& c : cases) {
    c.emit();
    auto delivered = deliveries("main");
    ASSERT_EQ(delivered.size(), 1u) << c.event;
    EXPECT_EQ(delivered[0].event, c.event);
    // Compared as text, so that 2.0 and 2 count as different; parsing the expected text first
    // evens out its spacing.
    EXPECT_EQ(delivered[0].payload.dump(), Json::parse(c.payload).dump()) << c.event;
    EXPECT_EQ(delivered[0].ids.size(), c.reached) << c.event;
  }
}

}  // namespace
}  // namespace pellanova
