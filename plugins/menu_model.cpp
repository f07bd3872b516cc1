/*
 * Holds menus as a graph of shared nodes, in which one submenu may sit in several places. Children
 * are owned through shared pointers, while each child points back at its holders with raw
 * pointers, and both sides must change together. On every insert and erase the entry and depth
 * totals are computed again from the changed node upwards, and an insert that passes a bound is
 * undone. spec() copies a tree into the form the platform shows, and the remaining functions
 * translate names, build the About text and make ids.
 */
#include "plugins/menu_model.hpp"

#include <array>
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pellanova::menu {

namespace {

// The position is the enum value: "Check" at index 4 is ItemKind::Check. Both directions of the
// conversion rely on it, so a new kind must get its name at the same place here and in the enum.
constexpr std::array<std::string_view, 6> kItemKindNames{"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};

struct PredefinedEntry {
  std::string_view name;
  std::string_view label;
};
// In the same order as PredefinedKind, since name and label are looked up by enum value: index 14
// is Quit, with the label "&Exit".
constexpr std::array<PredefinedEntry, 18> kPredefined{{
    {"Separator", ""},
    {"Copy", "&Copy"},
    {"Cut", "Cu&t"},
    {"Paste", "&Paste"},
    {"SelectAll", "Select &All"},
    {"Undo", "Undo"},
    {"Redo", "Redo"},
    {"Minimize", "&Minimize"},
    {"Maximize", "Ma&ximize"},
    {"Fullscreen", "Toggle Full Screen"},
    {"Hide", "&Hide"},
    {"HideOthers", "Hide Others"},
    {"ShowAll", "Show All"},
    {"CloseWindow", "Close"},
    {"Quit", "&Exit"},
    {"About", "&About"},
    {"Services", "Services"},
    {"BringAllToFront", "Bring All to Front"},
}};

// A member of the wrong type counts as missing, not as an error.
std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<ItemKind> parse_item_kind(std::string_view text) {
  for (std::size_t i = 0; i < kItemKindNames.size(); ++i) {
    if (kItemKindNames[i] == text) return static_cast<ItemKind>(i);
  }
  return std::nullopt;
}

std::string_view item_kind_name(ItemKind kind) { return kItemKindNames[static_cast<std::size_t>(kind)]; }

std::optional<PredefinedKind> parse_predefined_kind(std::string_view text) {
  for (std::size_t i = 0; i < kPredefined.size(); ++i) {
    if (kPredefined[i].name == text) return static_cast<PredefinedKind>(i);
  }
  return std::nullopt;
}

std::string_view predefined_kind_name(PredefinedKind kind) { return kPredefined[static_cast<std::size_t>(kind)].name; }

std::string_view default_label(PredefinedKind kind) { return kPredefined[static_cast<std::size_t>(kind)].label; }

// Never refuses its input: anything but an object gives empty details, and authors that are no
// strings are left out. An empty `authors` array still sets the field, so about_text then writes
// an "Authors: " line with nothing after it.
AboutDetails parse_about_details(const Json& object) {
  AboutDetails details;
  if (!object.is_object()) return details;
  details.name = text_member(object, "name");
  details.version = text_member(object, "version");
  details.short_version = text_member(object, "shortVersion");
  details.comments = text_member(object, "comments");
  details.copyright = text_member(object, "copyright");
  details.license = text_member(object, "license");
  details.website = text_member(object, "website");
  details.website_label = text_member(object, "websiteLabel");
  details.credits = text_member(object, "credits");
  if (auto it = object.find("authors"); it != object.end() && it->is_array()) {
    std::vector<std::string> authors;
    for (const auto& author : *it) {
      if (author.is_string()) authors.push_back(author.get<std::string>());
    }
    details.authors = std::move(authors);
  }
  return details;
}

// Without a name the title is "About " with its trailing space.
std::string about_title(const AboutDetails& details) { return "About " + details.name.value_or(""); }

std::string about_text(const AboutDetails& details) {
  std::string text;
  auto line = [&text](std::string_view label, std::string_view value) {
    text.append(label).append(value).append("\n");
  };
  if (details.name) line("Name: ", *details.name);
  if (details.version) line("Version: ", *details.version);
  if (details.authors) {
    std::string joined;
    for (const auto& author : *details.authors) {
      if (!joined.empty()) joined.append(", ");
      joined.append(author);
    }
    line("Authors: ", joined);
  }
  if (details.license) line("License: ", *details.license);
  if (details.website || details.website_label) {
    std::string website;
    if (details.website_label && details.website) {
      website = *details.website_label + " " + *details.website;
    } else {
      // The outer test ensures that one of the two is set, so `website` can be read when there is
      // no label.
      website = details.website_label ? *details.website_label : *details.website;
    }
    line("Website: ", website);
  }
  if (details.comments) text.append("\n").append(*details.comments).append("\n");
  if (details.copyright) text.append("\n").append(*details.copyright).append("\n");
  // Each part ends with a newline, so one is left over at the end.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Children may outlive this node through other shared pointers, so their raw pointers back to it
// must go first. A child held here twice is visited twice and loses one entry each time, which
// matches how insert added them.
Node::~Node() {
  for (const auto& child : children_) {
    auto& parents = child->parents_;
    parents.erase(std::ranges::find(parents, this));
  }
}

// Walks upwards from `node`, which is not itself in the result. `seen` keeps a holder reached by
// several paths from being listed or followed twice.
std::vector<Node*> Node::holders(Node* node) {
  std::vector<Node*> found;
  std::unordered_set<Node*> seen;
  std::vector<Node*> pending{node};
  while (!pending.empty()) {
    Node* current = pending.back();
    pending.pop_back();
    for (Node* parent : current->parents_) {
      if (seen.insert(parent).second) {
        found.push_back(parent);
        pending.push_back(parent);
      }
    }
  }
  return found;
}

std::optional<std::string> Node::update_totals() {
  // Each holder is computed again once every node it holds among the changed ones is done.
  const std::vector<Node*> above = holders(this);
  std::unordered_map<Node*, std::size_t> waiting;
  for (Node* holder : above) waiting.emplace(holder, 0);
  for (Node* holder : above) {
    for (const auto& child : holder->children_) {
      // Counts places, not distinct children, because `parents_` also has one entry for each
      // place. If A holds B and X, and B holds X, a change in X starts A at 2 and B at 1; X brings
      // them to 1 and 0, then B brings A to 0.
      if (child.get() == this || waiting.contains(child.get())) ++waiting[holder];
    }
  }
  std::optional<std::string> passed;
  std::vector<Node*> ready{this};
  while (!ready.empty()) {
    Node* node = ready.back();
    ready.pop_back();
    // Totals start from the node alone and add children whose own totals are already right. A menu
    // with two plain items gets 3 entries and depth 2.
    node->entries_ = 1;
    node->depth_ = 1;
    for (const auto& child : node->children_) {
      node->entries_ += child->entries_;
      node->depth_ = std::max(node->depth_, child->depth_ + 1);
    }
    // Only the first bound passed is kept, but the loop runs on, so the totals of all holders
    // agree with the tree even when the answer is an error.
    if (!passed && node->depth_ > kMaxMenuDepth) {
      passed = "menus can be nested at most " + std::to_string(kMaxMenuDepth) + " levels deep";
    } else if (!passed && node->entries_ > kMaxMenuEntries) {
      passed = "a menu can hold at most " + std::to_string(kMaxMenuEntries) + " entries, its submenus' included";
    }
    // Each parent met here is in `waiting`, since it holds this node directly or through others.
    // It is pushed once, when its last changed child is done.
    for (Node* parent : node->parents_) {
      if (--waiting[parent] == 0) ready.push_back(parent);
    }
  }
  return passed;
}

Result<void> Node::insert(std::size_t at, const std::vector<std::shared_ptr<Node>>& nodes) {
  // Only this node and its holders need checking, because a loop can arise only when a node is put
  // below itself.
  const std::vector<Node*> above = holders(this);
  for (const auto& node : nodes) {
    // A node inside itself would make the tree endless.
    if (node.get() == this || std::ranges::find(above, node.get()) != above.end()) {
      return failure("a `Submenu` cannot be added to itself or to one of its own submenus");
    }
  }
  // The clamped position is used again when the insert is undone, so it must not change after
  // this.
  at = std::min(at, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), nodes.begin(), nodes.end());
  for (const auto& node : nodes) node->parents_.push_back(this);
  auto passed = update_totals();
  if (!passed) return {};
  // Past a bound: taken out again, and every total as it was.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // The new children must still be in `children_` here, as the loop finds them by position; they
    // are removed only afterwards. Just one entry for this node is dropped per place, so a node
    // that was already a child here keeps its older link.
    auto& parents = children_[at + i]->parents_;
    parents.erase(std::ranges::find(parents, this));
  }
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(at),
                  children_.begin() + static_cast<std::ptrdiff_t>(at + nodes.size()));
  (void)update_totals();
  return failure(std::move(*passed));
}

std::shared_ptr<Node> Node::erase(std::size_t index) {
  // This copy keeps the node alive after its place in `children_` is gone, so that its back
  // pointer can still be removed.
  std::shared_ptr<Node> removed = children_[index];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  auto& parents = removed->parents_;
  parents.erase(std::ranges::find(parents, this));
  (void)update_totals();
  return removed;
}

// Searches upwards from `node` instead of down through this tree. The const_cast only suits the
// signature of holders(), which changes nothing.
bool Node::contains(const Node* node) const {
  if (node == this) return true;
  const auto above = holders(const_cast<Node*>(node));
  return std::ranges::find(above, this) != above.end();
}

// The search starts at `self`, which must be the shared pointer to this node, so that a match on
// the top node can be answered as a shared pointer too. If an id occurs twice, the first in menu
// order wins.
std::shared_ptr<Node> Node::find(std::string_view menu_id, const std::shared_ptr<Node>& self) {
  // Depth first in menu order, without recursion.
  std::vector<const std::shared_ptr<Node>*> pending{&self};
  while (!pending.empty()) {
    // Refers to the shared pointer inside the tree, not to the stack's slot, so it stays valid
    // after the pop.
    const std::shared_ptr<Node>& node = *pending.back();
    pending.pop_back();
    if (node->id == menu_id) return node;
    // Pushed in reverse so that the first child is on top of the stack and is visited next.
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) pending.push_back(&*it);
  }
  return nullptr;
}

// The result owns copies of texts and pixels, so later changes to the nodes don't show in it; a
// new spec is needed for that. The handler and the About details are not part of it.
platform::MenuSpec Node::spec() const {
  platform::MenuSpec spec;
  spec.id = id;
  spec.text = text;
  spec.enabled = enabled;
  spec.checked = checked;
  switch (kind) {
    case ItemKind::Menu: spec.kind = platform::MenuSpec::Kind::Menu; break;
    case ItemKind::Submenu: spec.kind = platform::MenuSpec::Kind::Submenu; break;
    case ItemKind::Check: spec.kind = platform::MenuSpec::Kind::Check; break;
    // A separator has its own kind; other predefined entries are shown as plain items, and the
    // name in `predefined` tells the backend which one it is.
    case ItemKind::Predefined:
      spec.kind = predefined == PredefinedKind::Separator ? platform::MenuSpec::Kind::Separator
                                                           : platform::MenuSpec::Kind::Item;
      spec.predefined = std::string(predefined_kind_name(predefined));
      break;
    // Covers MenuItem and Icon; an icon item differs only by the icon fields filled below.
    default: spec.kind = platform::MenuSpec::Kind::Item; break;
  }
  if (accelerator) {
    spec.accelerator = platform::MenuAccelerator{accelerator->modifiers, accelerator->key};
  }
  if (icon) {
    spec.icon_name = icon->system_name;
    spec.icon_rgba = icon->rgba;
    spec.icon_width = icon->width;
    spec.icon_height = icon->height;
  }
  // Recursion at most kMaxMenuDepth levels deep.
  for (const auto& child : children_) spec.children.push_back(child->spec());
  return spec;
}

std::string generate_menu_id() {
  // fetch_add answers the value before the addition, so the ids run "menu-1", "menu-2" and so on.
  // The counter is atomic, so two threads can't get the same number.
  static std::atomic<std::uint64_t> next{1};
  return "menu-" + std::to_string(next.fetch_add(1));
}

}  // namespace pellanova::menu
