/*
 * Checks how a page URL is classed as local or remote, and how that class decides, together with
 * the command name and the window label, whether a call gets through. The origin tests mostly go
 * through `is_local`, which parses a page, picks a shell URL and hands both to `classify_origin`.
 * The access tests take a table from the real permission data, build one by hand or get one from
 * `expand`, then query it with `access_allowed` or `lookup`. Cases sit in arrays, and a failure
 * prints the case it belongs to.
 */
#include "acl/access.hpp"

#include <gtest/gtest.h>

namespace pellanova::acl {
namespace {

// Text that does not parse records a failure but does not stop the test: the caller goes on with
// about:blank. That fallback is dereferenced unchecked, so about:blank itself has to parse.
url::Url parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : *url::Url::parse("about:blank");
}

struct OriginCase {
  const char* page;
  bool local;
};

// Classifies `page` against the production application URL with the given shell origin forms.
bool is_local(std::string_view page, std::string_view shell_http, std::string_view shell_https,
              const SchemeRegistry& registry = SchemeRegistry()) {
  static const auto application = parse("https://app.pellanova.com/auth/login");
  auto url = parse(page);
  auto shell = parse(url.scheme() == "https" ? shell_https : shell_http);
  auto origin = classify_origin(url, application, shell, registry);
  // A remote origin has to carry the page's URL as the parser writes it, because remote rules are
  // matched against that text.
  if (!origin.is_local()) {
    EXPECT_EQ(origin.page_url, url.href());
  }
  return origin.is_local();
}

// The application is matched by scheme, host and port: 443 on https equals no port, while 8443,
// plain http or a longer host name makes the page remote. The shell host is treated more loosely
// and stays local even on port 9000.
TEST(CallOrigin, ClassifiesPagesWithTheWindowsShellForm) {
  const OriginCase cases[] = {
      {"https://app.pellanova.com/", true},
      {"https://app.pellanova.com:443/settings?x=1#y", true},  // a default port counts as none
      {"https://APP.pellanova.com/", true},
      {"https://app.pellanova.com:8443/", false},
      {"http://app.pellanova.com/", false},
      {"https://app.pellanova.com.evil.example/", false},
      {"https://pellanova.com/", false},
      {"http://localhost:3000/auth/login", false},  // the development server
      {"http://shell.localhost/", true},
      {"http://shell.localhost:9000/any/path", true},
      {"https://shell.localhost/", true},
      {"http://ipc.localhost/", false},
      {"http://127.0.0.1/", false},
      {"http://[::1]/", false},
      {"about:blank", false},
      {"data:text/html,hello", false},
      {"file:///C:/app/index.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local(c.page, "http://shell.localhost/", "https://shell.localhost/"), c.local) << c.page;
  }
}

TEST(CallOrigin, ClassifiesPagesWithTheLinuxShellForm) {
  const OriginCase cases[] = {
      {"shell://localhost/", true},
      {"shell://localhost/index.html?a#b", true},
      {"shell://other/", false},
      {"ipc://localhost/", false},
      {"http://shell.localhost/", false},  // not how this backend addresses the shell
      {"https://app.pellanova.com/", true},
      {"about:blank", false},
  };
  // Both shell forms are the same URL here, so the choice by scheme in `is_local` has no effect.
  for (const auto& c : cases) EXPECT_EQ(is_local(c.page, "shell://localhost/", "shell://localhost/"), c.local) << c.page;
}

TEST(CallOrigin, RegisteredSchemesAndApplicationUrlsThatCannotBeBases) {
  SchemeRegistry registry;
  // With nothing registered the host is remote; the same host turns local once `assets` is added
  // below.
  EXPECT_FALSE(is_local("http://assets.localhost/", "http://shell.localhost/", "https://shell.localhost/", registry));
  registry.add("assets");
  registry.add("a.b");
  EXPECT_TRUE(is_local("http://assets.localhost/x", "http://shell.localhost/", "https://shell.localhost/", registry));
  // A dot in the scheme name is no obstacle: `a.b` is matched as the whole text before
  // `.localhost`.
  EXPECT_TRUE(is_local("https://a.b.localhost/", "http://shell.localhost/", "https://shell.localhost/", registry));
  EXPECT_FALSE(is_local("http://other.localhost/", "http://shell.localhost/", "https://shell.localhost/", registry));
  // A registered host name is not enough by itself, since the same host over ftp stays remote.
  EXPECT_FALSE(is_local("ftp://assets.localhost/", "http://shell.localhost/", "https://shell.localhost/", registry));
  EXPECT_TRUE(is_local("assets://localhost/", "shell://localhost/", "shell://localhost/", registry));
  EXPECT_FALSE(is_local("assets://elsewhere/", "shell://localhost/", "shell://localhost/", registry));

  // An application URL with an opaque path serves as no base: nothing is the same site as it.
  auto application = parse("data:text/html,app");
  auto shell = parse("http://shell.localhost/");
  EXPECT_FALSE(classify_origin(parse("data:text/html,app"), application, shell, SchemeRegistry()).is_local());
}

// The prefix is case-sensitive. After it, the plugin name runs to the first bar and the command to
// the next one, and anything further is dropped, so `window|title|x` splits like `window|title`. A
// part that is absent comes back empty.
TEST(AccessCheck, SplitsCommandNames) {
  struct Case {
    std::string_view name;
    bool plugin;
    std::string_view plugin_name, command;
  };
  const Case cases[] = {
      {"plugin:window|title", true, "window", "title"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|title|x", true, "window", "title"},
      {"plugin:|title", true, "", "title"},
      {"plugin:", true, "", ""},
      {"Plugin:window|title", false, "", ""},
      {"plugin", false, "", ""},
      {"greet", false, "", ""},
  };
  for (const auto& c : cases) {
    auto split = split_command_name(c.name);
    EXPECT_EQ(split.is_plugin, c.plugin) << c.name;
    EXPECT_EQ(split.plugin, c.plugin_name) << c.name;
    EXPECT_EQ(split.command, c.command) << c.name;
  }
}

// Runs against the real table, whose grant names the window `main`: `Main` and `main2` show that
// the label is compared by case and in full. `plugin:window|title|x` is refused although
// `split_command_name` reads it as an allowed command, so the split parts alone must not decide.
TEST(AccessCheck, DecidesByNameWindowAndOrigin) {
  const auto table = build_permission_data().access;
  const auto local = CallOrigin::local();
  const auto remote = CallOrigin::remote("https://evil.example/");
  struct Case {
    std::string_view command, window;
    // Bound to `local` or `remote` above, so these two must be declared before the cases.
    const CallOrigin& origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|title", "main", local, true},
      {"plugin:window|title", "main", remote, false},
      {"plugin:window|set_title", "main", local, false},
      {"plugin:window", "main", local, false},
      {"plugin:window|title|x", "main", local, false},
      {"plugin:tray|new", "main", local, true},
      {"plugin:log|log", "main", local, false},
      {"plugin:window|title", "Main", local, false},
      {"plugin:window|title", "main2", local, false},
      {"plugin:window|title", "other", local, false},
      // Application commands pass to their handler from local pages only.
      {"Plugin:window|title", "main", local, true},
      {"Plugin:window|title", "main", remote, false},
      {"greet", "main", local, true},
      {"greet", "main", remote, false},
      // The channel fetch command needs no permission, but only local pages may use it.
      {channel_fetch_command, "main", local, true},
      {channel_fetch_command, "other", local, true},
      {channel_fetch_command, "main", remote, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(access_allowed(table, c.command, c.window, "main", c.origin), c.allowed)
        << c.command << " in " << c.window << (c.origin.is_local() ? " local" : " remote");
  }
}

TEST(AccessCheck, RemoteRulesMatchPagesByUrlPattern) {
  // A remote rule admits remote pages whose URL matches its pattern; a local rule never admits a
  // remote page nor a remote rule a local one; a deny entry's pattern refuses what it matches.
  auto any = support::Glob::compile("*");
  auto app_pages = remote_context("https://*.example.com/app/*");
  auto admin_pages = remote_context("https://admin.example.com/*");
  // All three are dereferenced below, so the test has to stop here if one did not compile.
  ASSERT_TRUE(any && app_pages && admin_pages);
  AccessTable table;
  // The `*` globs accept whatever window and webview is passed, which leaves the origin as the
  // deciding part of these rules.
  table.allowed["plugin:window|title"].push_back(AccessRule{*app_pages, {*any}, {*any}});
  table.allowed["plugin:window|theme"].push_back(AccessRule{LocalContext{}, {*any}, {*any}});
  table.denied["plugin:window|title"].push_back(AccessRule{*admin_pages, {*any}, {*any}});
  table.allowed["plugin:window|scale_factor"].push_back(AccessRule{RemoteContext{"https://*.example.com/*", nullptr}, {*any}, {*any}});
  struct Case {
    std::string_view command;
    CallOrigin origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|title", CallOrigin::remote("https://a.example.com/app/page?x=1#y"), true},
      {"plugin:window|title", CallOrigin::remote("https://b.c.example.com/app/"), true},
      {"plugin:window|title", CallOrigin::remote("https://a.example.com/other"), false},
      {"plugin:window|title", CallOrigin::remote("https://a.example.com:8443/app/page"), false},
      {"plugin:window|title", CallOrigin::remote("http://a.example.com/app/page"), false},
      {"plugin:window|title", CallOrigin::remote("https://example.org/app/page"), false},
      {"plugin:window|title", CallOrigin::remote("not a url"), false},
      {"plugin:window|title", CallOrigin::remote("https://admin.example.com/app/page"), false},  // denied
      {"plugin:window|title", CallOrigin::local(), false},
      {"plugin:window|theme", CallOrigin::local(), true},
      {"plugin:window|theme", CallOrigin::remote("https://a.example.com/app/page"), false},
      // A remote context whose pattern was never constructed matches nothing.
      {"plugin:window|scale_factor", CallOrigin::remote("https://a.example.com/"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(access_allowed(table, c.command, "main", "main", c.origin), c.allowed)
        << c.command << " from " << (c.origin.is_local() ? "a local page" : c.origin.page_url);
  }
}

TEST(AccessCheck, RemoteGrantsConstructTheirPatternOnceAndReportBadOnes) {
  const auto catalogues = build_catalogues(catalogue_sources());
  // The pattern pointer starts out null; `expand` has to fill it from the text.
  Grant grant{{"core:window:allow-title"}, {"main"}, {}, RemoteContext{"https://*.example.com/*", nullptr}};
  auto table = expand(catalogues, grant);
  ASSERT_TRUE(table) << table.error();
  const auto& rules = table->allowed.at("plugin:window|title");
  ASSERT_EQ(rules.size(), 1u);
  // A pointer that is set here shows that `expand` compiled the pattern and stored it in the rule,
  // ready for `lookup`.
  EXPECT_NE(std::get<RemoteContext>(rules[0].context).pattern, nullptr);
  EXPECT_TRUE(lookup(*table, "plugin:window|title", "main", "main", CallOrigin::remote("https://a.example.com/x")));

  // An unclosed group, a relative pattern with no base URL, and a group with a lookahead inside.
  for (const char* bad : {"https://example.com/:id(\\d+", "/relative/*", "https://example.com/:id(a(?=b))"}) {
    // The rest of the grant is the one that expanded above, so a failure can come from the pattern
    // alone.
    grant.context = RemoteContext{bad, nullptr};
    auto failed = expand(catalogues, grant);
    ASSERT_FALSE(failed) << bad;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message must name the pattern, while the reason after the colon is left open.
    EXPECT_EQ(failed.error().rfind(std::string("invalid URL pattern ") + bad + ": ", 0), 0u) << failed.error();
  }
}

}  // namespace
}  // namespace pellanova::acl
