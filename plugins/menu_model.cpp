#include "plugins/menu_model.hpp"

#include <array>
#include <atomic>
#include <utility>

namespace pellanova::menu {

namespace {

constexpr std::array<std::string_view, 6> kItemKindNames{"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};

struct PredefinedEntry {
  std::string_view name;
  std::string_view label;
};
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
      website = details.website_label ? *details.website_label : *details.website;
    }
    line("Website: ", website);
  }
  if (details.comments) text.append("\n").append(*details.comments).append("\n");
  if (details.copyright) text.append("\n").append(*details.copyright).append("\n");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool Node::contains(const Node* node) const {
  if (node == this) return true;
  for (const auto& child : children) {
    if (child->contains(node)) return true;
  }
  return false;
}

std::shared_ptr<Node> Node::find(std::string_view menu_id, const std::shared_ptr<Node>& self) {
  if (id == menu_id) return self;
  for (const auto& child : children) {
    if (auto found = child->find(menu_id, child)) return found;
  }
  return nullptr;
}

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
    case ItemKind::Predefined:
      spec.kind = predefined == PredefinedKind::Separator ? platform::MenuSpec::Kind::Separator
                                                           : platform::MenuSpec::Kind::Item;
      spec.predefined = std::string(predefined_kind_name(predefined));
      break;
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
  for (const auto& child : children) spec.children.push_back(child->spec());
  return spec;
}

std::string generate_menu_id() {
  static std::atomic<std::uint64_t> next{1};
  return "menu-" + std::to_string(next.fetch_add(1));
}

}  // namespace pellanova::menu
