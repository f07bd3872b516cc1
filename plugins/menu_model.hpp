#pragma once
// The portable menu model: menus and items a page builds, held in its web view's resource table, and
// turned into a platform::MenuSpec snapshot whenever a backend shows them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "plugins/accelerator.hpp"
#include "runtime/resource_table.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pellanova {

class Channel;

namespace menu {

enum class ItemKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
std::optional<ItemKind> parse_item_kind(std::string_view text);
std::string_view item_kind_name(ItemKind kind);

enum class PredefinedKind {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, HideOthers, ShowAll,
  CloseWindow, Quit, About, Services, BringAllToFront,
};
std::optional<PredefinedKind> parse_predefined_kind(std::string_view text);
std::string_view predefined_kind_name(PredefinedKind kind);
// The label a predefined item shows when the page gives none ("&Copy"; empty for a separator).
std::string_view default_label(PredefinedKind kind);

struct AboutDetails {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website, website_label,
      credits;
  std::optional<std::vector<std::string>> authors;
};
AboutDetails parse_about_details(const Json& object);
// The About dialog's title ("About " and the name) and its text, lines in their fixed order.
std::string about_title(const AboutDetails& details);
std::string about_text(const AboutDetails& details);

struct Icon {
  std::optional<std::string> system_name;  // a platform icon name such as "Folder"
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The bounds of one menu tree as it is shown, where a submenu held in several places counts in each.
// Every node is the top of a tree (a submenu can pop up on its own), so every node keeps within them.
inline constexpr std::size_t kMaxMenuDepth = 32;        // levels, the node itself included
inline constexpr std::size_t kMaxMenuEntries = 10'000;  // the node and everything below it

// One menu or menu item. Used on the main thread only.
class Node final : public Resource {
 public:
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() override;

  ItemKind kind = ItemKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<Icon> icon;
  PredefinedKind predefined = PredefinedKind::Separator;  // Predefined items only
  std::optional<AboutDetails> about;                      // "About" items only
  std::shared_ptr<Channel> handler;                       // receives the id on every pick
  std::uint32_t rid = 0;                                  // id in the table it was first added to

  std::size_t kept_bytes() const override { return kept_bytes_with(text, icon); }
  // What the node keeps with this text and icon in place of its own.
  std::size_t kept_bytes_with(const std::string& new_text, const std::optional<Icon>& new_icon) const {
    return id.size() + new_text.size() + (new_icon ? new_icon->rgba.size() : 0);
  }
  bool is_container() const { return kind == ItemKind::Menu || kind == ItemKind::Submenu; }
  // Menu and Submenu only.
  const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
  // Inserts `nodes` before position `at` (past the end: at the end). Fails with a text and changes
  // nothing when one of them is this node or holds it, or when this tree or any tree that holds it would
  // pass the bounds.
  Result<void> insert(std::size_t at, const std::vector<std::shared_ptr<Node>>& nodes);
  // Removes and answers the child at `index` (which must exist).
  std::shared_ptr<Node> erase(std::size_t index);
  // The number of nodes in this tree, and its depth in levels.
  std::size_t entries() const { return entries_; }
  std::size_t depth() const { return depth_; }

  // Whether `node` is this node or one of its descendants.
  bool contains(const Node* node) const;
  // The node with menu id `menu_id` in this tree, or null.
  std::shared_ptr<Node> find(std::string_view menu_id, const std::shared_ptr<Node>& self);
  platform::MenuSpec spec() const;

 private:
  // Every distinct node that holds `node`, at any level.
  static std::vector<Node*> holders(Node* node);
  // Computes entries and depth again for this node and every node that holds it, each after all that
  // it holds; answers the first bound passed, if any.
  std::optional<std::string> update_totals();

  std::vector<std::shared_ptr<Node>> children_;
  std::vector<Node*> parents_;  // one entry for each place this node is a child in
  std::size_t entries_ = 1;
  std::size_t depth_ = 1;
};

// A menu id for an item the page created without one; unique for the run.
std::string generate_menu_id();

}  // namespace menu
}  // namespace pellanova
