#pragma once
// The permission model compiled into the program: the permission catalogues (what could be granted),
// the single access grant, and the access table that the expansion of that grant yields. Built once
// while the application context is built; read-only afterwards.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/glob.hpp"
#include "support/result.hpp"
#include "support/urlpattern/urlpattern.hpp"

namespace pellanova::acl {

// One entry of a catalogue. Every permission of this program names exactly one command.
struct Permission {
  std::string identifier;               // "allow-inner-size"
  std::vector<std::string> allowed;     // bare command names: "inner_size"
  std::vector<std::string> denied;
};

// A named group of permission identifiers (members in stored order).
struct PermissionSet {
  std::string identifier;  // always "default" here
  std::string description; // empty in every set of this program
  std::vector<std::string> members;
};

struct Catalogue {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;  // by identifier, byte order
};

// Catalogue key ("core", "core:window", "log", ...) -> catalogue, ordered by key.
using CatalogueTable = std::map<std::string, Catalogue, std::less<>>;

// The source data of one catalogue: its commands (byte order) and its default set's members.
struct CatalogueSource {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;
};

// The eleven catalogues of the program, ordered by key.
std::span<const CatalogueSource> catalogue_sources();

// The identifier rule: `prefix` ("allow-" or "deny-") followed by the command with every "_" made "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// Builds the catalogue table from the source data: two permissions per command, the default sets.
CatalogueTable build_catalogues(std::span<const CatalogueSource> sources);

// Context of a rule: the application's own pages, or remote pages matching a URL pattern.
struct LocalContext {
  bool operator==(const LocalContext&) const = default;
};
// A remote rule's URL pattern is constructed once, with the table (`remote_context`, or `expand` for a
// grant); a remote context without its constructed pattern matches no page.
struct RemoteContext {
  std::string url_pattern;
  std::shared_ptr<const urlpattern::UrlPattern> pattern;
  bool operator==(const RemoteContext& other) const { return url_pattern == other.url_pattern; }
};
// The context of remote pages whose URL matches `url_pattern` (a URL Pattern constructor string, such
// as "https://*.example.com/app/*"); fails with the pattern's error when it does not construct.
Result<RemoteContext> remote_context(std::string url_pattern);
using RuleContext = std::variant<LocalContext, RemoteContext>;

struct AccessRule {
  RuleContext context;
  std::vector<support::Glob> windows;   // matched against the hosting window's label
  std::vector<support::Glob> webviews;  // matched against the calling web view's label
};

using RuleMap = std::map<std::string, std::vector<AccessRule>, std::less<>>;

struct AccessTable {
  RuleMap allowed;  // full command name "plugin:<plugin>|<command>" -> rules
  RuleMap denied;
  bool application_commands = false;  // bare (non-"plugin:") names from local pages are checked too
};

// An access grant: identifiers (references "<catalogue key>:<name>") with the rule they carry.
struct Grant {
  std::vector<std::string> identifiers;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  RuleContext context;
};

// The one grant of the program: core:default, window "main", local pages.
Grant program_grant();

// Expands a grant over the catalogues into an access table. Fails on an unknown reference, a cycle,
// a label pattern that does not compile or a remote context whose URL pattern does not construct.
Result<AccessTable> expand(const CatalogueTable& catalogues, const Grant& grant);

struct PermissionData {
  CatalogueTable catalogues;
  AccessTable access;
};

// The catalogues and the access table of this program. The fixed data cannot fail to expand; if it
// ever did, that is a programming error and the process aborts with a report.
PermissionData build_permission_data();

}  // namespace pellanova::acl
