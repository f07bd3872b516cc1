/*
 * Builds and edits trees of menu nodes for web pages, shows them on native windows and routes
 * picks back to the pages. A page holds each node through a rid in its web view's resource table,
 * while the shell holds the root of the application menu and one root per window label. Commands
 * check their arguments, build or look up nodes, change the tree and then call `refresh`, which
 * hands the current tree to the native windows again. A pick comes back as a menu id, is looked up
 * in the tree that was shown, and then flips a check mark, runs a system action or sends the id to
 * the node's channel. Rids must be given out before a node's reference is answered, because the
 * reference is read from the node itself.
 */
#include "plugins/menu_plugin.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <span>
#include <utility>

#include "bridge/channel.hpp"
#include "context/application_context.hpp"
#include "plugins/image_plugin.hpp"
#include "plugins/menu_model.hpp"
#include "runtime/shell.hpp"
#include "support/numeric.hpp"
#include "window/close.hpp"
#include "window/window.hpp"

namespace pellanova {

namespace {

using menu::ItemKind;
using menu::Node;
using NodePtr = std::shared_ptr<Node>;

// The kinds each command accepts.
constexpr std::array kContainers{ItemKind::Menu, ItemKind::Submenu};
constexpr std::array kLabelled{ItemKind::MenuItem, ItemKind::Predefined, ItemKind::Submenu, ItemKind::Check,
                               ItemKind::Icon};
constexpr std::array kEnablable{ItemKind::MenuItem, ItemKind::Submenu, ItemKind::Check, ItemKind::Icon};
// Predefined items and submenus take no accelerator through `set_accelerator`, so they are left
// out here although `kLabelled` has both.
constexpr std::array kAccelerated{ItemKind::MenuItem, ItemKind::Check, ItemKind::Icon};
constexpr std::array kIconic{ItemKind::Icon, ItemKind::Submenu};
constexpr std::array kMenuOnly{ItemKind::Menu};
constexpr std::array kAnyKind{ItemKind::Menu,      ItemKind::MenuItem, ItemKind::Predefined,
                              ItemKind::Submenu,   ItemKind::Check,    ItemKind::Icon};
constexpr std::array kCheckOnly{ItemKind::Check};

constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";
constexpr std::string_view kNotAChild = "This menu item is not a child of this `Menu` or `Submenu`";
constexpr std::array<std::string_view, 16> kSystemIcons{
    "Add",      "Remove", "Folder",  "Home",       "Info",        "Network",     "Refresh",      "Share",
    "User",     "Bluetooth", "Computer", "TrashEmpty", "TrashFull", "LockLocked", "LockUnlocked", "Settings"};

// Gives failures of the menu model, the accelerator parser and the native pop-up one common
// prefix; argument errors go through `args.error` instead.
std::string menu_error(std::string_view text) { return "menu error: " + std::string(text); }

// Reads the rid stored in the node, so the node must already have gone through `adopt_all`; before
// that the field is still 0. The kind name goes along so that the page can send it back as the
// `kind` argument.
Json item_reference(const Node& node) { return Json::array({node.rid, node.id, menu::item_kind_name(node.kind)}); }
Json menu_reference(const Node& node) { return Json::array({node.rid, node.id}); }

// Adds every one of `nodes` to the calling web view's table, or none of them when they do not all fit, and
// remembers each one's id there; answers the ids.
Result<std::vector<std::uint32_t>> adopt_all(Invocation& inv, const std::vector<NodePtr>& nodes) {
  // The vector is rebuilt because a vector of `Node` pointers does not convert to one of
  // `Resource` pointers, even though each element does. The answered ids stand in the same order
  // as `nodes`.
  auto rids = inv.webview->resources.add_all(std::vector<std::shared_ptr<Resource>>(nodes.begin(), nodes.end()));
  if (!rids) return rids;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // The first rid a node receives stays. A node that later enters another web view's table gets
    // a second number there, which is found only in the answered list and not in `rid`.
    if (nodes[i]->rid == 0) nodes[i]->rid = (*rids)[i];
  }
  return rids;
}

// The menu reference of `node` in the calling web view's table, adding it there when it is not in it.
Result<Json> reference_in_caller(Invocation& inv, const NodePtr& node) {
  // A rid means something only in the table that issued it. If the node got 5 in one web view,
  // entry 5 of the caller's table may be another resource, so the entry is compared with the node
  // itself before the number is reused.
  if (node->rid != 0 && inv.webview->resources.get(node->rid) == node) return menu_reference(*node);
  auto rids = adopt_all(inv, {node});
  if (!rids) return std::unexpected(std::move(rids.error()));
  // Uses the number just issued, since `node->rid` may still hold the one from another web view's
  // table.
  return Json::array({rids->front(), node->id});
}

// Runs a predefined item's system action.
void run_predefined(Shell& shell, const std::string& window_label, const Node& node) {
  // The window is looked up at the time of the pick, because it may be gone by then. The cases
  // below therefore test it, and where it matters also its native part, before use.
  auto window = shell.window(window_label);
  using menu::PredefinedKind;
  switch (node.predefined) {
    case PredefinedKind::About: {
      // An item without details still opens the dialog, with a default `AboutDetails`.
      const menu::AboutDetails details = node.about.value_or(menu::AboutDetails{});
      shell.platform().show_about_dialog(window ? window->native.get() : nullptr, menu::about_title(details),
                                         menu::about_text(details));
      break;
    }
    case PredefinedKind::CloseWindow:
      ask_window_to_close(shell, window_label);
      break;
    case PredefinedKind::Quit:
      shell.platform().loop().exit(0);
      break;
    case PredefinedKind::Maximize:
      // Works as a toggle: picking the item on a maximized window restores it. The result is
      // dropped, as a pick has no caller to report to.
      if (window && window->native) (void)window->native->set_maximized(!window->native->is_maximized());
      break;
    case PredefinedKind::Minimize:
    case PredefinedKind::Hide:
    case PredefinedKind::Fullscreen:
      // Each branch is wrapped in `WindowChange` so that the conditional expression has a single
      // type. Minimize and Hide set a state, while Fullscreen asks for the opposite of the present
      // one.
      if (window && window->native) {
        const platform::WindowChange change =
            node.predefined == PredefinedKind::Minimize ? platform::WindowChange(platform::window_change::Minimize{})
            : node.predefined == PredefinedKind::Hide
                ? platform::WindowChange(platform::window_change::Hide{})
                : platform::WindowChange(platform::window_change::Fullscreen{!window->native->is_fullscreen()});
        (void)window->native->apply(change);
      }
      break;
    case PredefinedKind::Copy:
    case PredefinedKind::Cut:
    case PredefinedKind::Paste:
    case PredefinedKind::SelectAll:
    case PredefinedKind::Undo:
    case PredefinedKind::Redo:
      // The command goes to each web view of the window that has a native part, not just to one of
      // them, and is named by the kind's own name.
      if (window) {
        for (const auto& webview : window->webviews) {
          if (webview->native) webview->native->execute_editing_command(menu::predefined_kind_name(node.predefined));
        }
      }
      break;
    // Separators also end up here, since they have nothing to run.
    default:
      break;  // no system action on this platform
  }
}

// The pick of menu id `id` in the tree `root` shown in window `window_label`.
void picked(Shell& shell, const std::string& window_label, const NodePtr& root, const std::string& id) {
  // The tree may have changed since it was shown, so an id that is no longer in it is ignored.
  NodePtr node = root->find(id, root);
  if (!node) return;
  // The flag flips before the channel hears of the pick, so a page that calls `is_checked` from
  // its handler reads the new state. A predefined item's action likewise runs before the message
  // is sent.
  if (node->kind == ItemKind::Check) node->checked = !node->checked;
  if (node->kind == ItemKind::Predefined) run_predefined(shell, window_label, *node);
  if (node->handler) (void)node->handler->send_json(Json(node->id));
}

}  // namespace

Result<std::shared_ptr<WindowRecord>> open_window(Shell& shell, const WindowEntry& entry) {
  auto created = create_window(shell, entry);
  if (!created) return created;
  const MenuState& menus = shell.menus();
  // A new window is touched only when there is something to show: an application menu, or an entry
  // left under its label.
  if (menus.app_menu || menus.window_menus.contains((*created)->label)) show_menus(shell, **created);
  return created;
}

void show_menus(Shell& shell, WindowRecord& window) {
  if (!window.native) return;
  const MenuState& menus = shell.menus();
  auto it = menus.window_menus.find(window.label);
  // A window's own entry wins over the application menu. The two are never merged.
  NodePtr root = it != menus.window_menus.end() ? it->second : menus.app_menu;
  // With no root the native menu is cleared, so that a window does not go on showing an earlier
  // one.
  if (!root) {
    (void)window.native->set_menu(std::nullopt, {});
    return;
  }
  (void)window.native->set_menu(root->spec(), [&shell, label = window.label, root](const std::string& id) {
    // The callback keeps `root` by shared pointer, so the shown tree lives on even if the page
    // closes its rid. It holds the window's label and not the record, so a later pick does not
    // rely on the record still existing. The shell is held by reference and must outlive the
    // callback.
    picked(shell, label, root, id);
  });
}

namespace {

// Shows the current menus on every window again; called after every change that a shown menu may hold.
void refresh(Shell& shell) {
  // The menus are handed over whole; no attempt is made to find out which windows hold the changed
  // node.
  for (const auto& window : shell.windows()) show_menus(shell, *window);
}

// The steps that several commands share: finding a node, reading icons and item descriptions,
// inserting and replacing. It has no fields, so one instance serves all the command lambdas; nodes
// live in the resource tables and in the shell's menus.
class MenuCommands {
 public:

  // The node under argument `rid`, checked against the argument `kind` and the kinds the command accepts.
  Result<NodePtr> node(Invocation& inv, std::span<const ItemKind> accepted, bool with_kind = true) const {
    // Commands that pass `with_kind` as false have no `kind` argument, and for them the stored
    // node's kind alone decides. The others are checked twice: the claimed kind before the lookup
    // and the real kind after it.
    auto args = inv.args();
    auto rid = args.required<std::uint32_t>("rid");
    if (!rid) return std::unexpected(rid.error());
    const auto accepts = [&accepted](ItemKind kind) { return std::ranges::find(accepted, kind) != accepted.end(); };
    std::optional<ItemKind> kind;
    if (with_kind) {
      auto kind_text = args.required<std::string>("kind");
      if (!kind_text) return std::unexpected(kind_text.error());
      kind = menu::parse_item_kind(*kind_text);
      if (!kind) return failure(args.error("kind", "unknown variant `" + *kind_text + "`"));
      if (!accepts(*kind)) return failure(std::string(kUnexpectedKind));
    }
    auto found = inv.webview->resources.get_as<Node>(*rid);
    if (!found) return failure(invalid_resource_text(*rid));
    // A claimed kind must match the node exactly. If the page says Check but the rid belongs to an
    // Icon item, the call fails even when the command accepts both kinds.
    if ((kind && found->kind != *kind) || !accepts(found->kind)) return failure(std::string(kUnexpectedKind));
    return found;
  }

  // A string that equals one of the system icon names, case included, becomes an icon with a name
  // and no pixels. Any other value, an unknown string included, is read as an image argument and
  // its pixels and size are taken over.
  Result<menu::Icon> icon(Invocation& inv, std::string_view key, const Json& value) const {
    if (value.is_string()) {
      const auto& name = value.get_ref<const std::string&>();
      if (std::ranges::find(kSystemIcons, name) != kSystemIcons.end()) return menu::Icon{name, {}, 0, 0};
    }
    auto image = image_argument(inv, key, value);
    if (!image) return std::unexpected(image.error());
    return menu::Icon{std::nullopt, (*image)->rgba(), (*image)->width(), (*image)->height()};
  }

  // A new node from `new`'s options or from an item description object of kind `kind`. New nodes (this one
  // and new ones among its items) are listed in `created`; the caller adds them to the table once the whole
  // command has succeeded, so a failed command leaves the table as it was.
  Result<NodePtr> build(Invocation& inv, ItemKind kind, const Json& options, std::string_view key,
                        std::vector<NodePtr>& created) const {
    auto args = inv.args();
    auto node = std::make_shared<Node>();
    node->kind = kind;
    // `o` is a reference, so the fallback object needs a name of its own that lives as long as the
    // function. Options that are not an object are read as having no members.
    const Json empty = Json::object();
    const Json& o = options.is_object() ? options : empty;
    // A member of the wrong type counts as absent and does not fail the command. The `enabled` and
    // `checked` members below are treated the same way.
    auto text_of = [&](const char* member) -> std::optional<std::string> {
      auto it = o.find(member);
      return it != o.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
    };
    node->id = text_of("id").value_or(menu::generate_menu_id());
    node->text = text_of("text").value_or("");
    if (auto it = o.find("enabled"); it != o.end() && it->is_boolean()) node->enabled = it->get<bool>();
    if (auto it = o.find("checked"); it != o.end() && it->is_boolean()) node->checked = it->get<bool>();
    // Unlike the plain members above, an accelerator that does not parse fails the whole build.
    if (auto text = text_of("accelerator")) {
      auto accelerator = parse_accelerator(*text);
      if (!accelerator) return failure(menu_error(accelerator.error()));
      node->accelerator = std::move(*accelerator);
    }
    // An icon given for another kind of item is ignored and not even read, so it cannot cause a
    // failure there.
    if (auto it = o.find("icon"); it != o.end() && !it->is_null() && (kind == ItemKind::Icon || kind == ItemKind::Submenu)) {
      auto icon_value = icon(inv, key, *it);
      if (!icon_value) return std::unexpected(icon_value.error());
      node->icon = std::move(*icon_value);
    }
    if (kind == ItemKind::Predefined) {
      // A predefined item is named either by a plain string or by an object with exactly one
      // member whose key is the name, as in {"About": {...}}. Only About takes data from that
      // member's value.
      auto it = o.find("item");
      if (it == o.end()) return failure(args.error(key, "missing field `item`"));
      std::string name;
      if (it->is_string()) {
        name = it->get<std::string>();
      } else if (it->is_object() && it->size() == 1) {
        name = it->begin().key();
        if (name == "About") node->about = menu::parse_about_details(it->begin().value());
      }
      auto predefined = menu::parse_predefined_kind(name);
      if (!predefined) return failure(args.error(key, "unknown predefined menu item `" + name + "`"));
      node->predefined = *predefined;
      // From here on an About item has details, whichever of the two forms named it.
      if (node->predefined == menu::PredefinedKind::About && !node->about) node->about = menu::AboutDetails{};
      // The default label is used only when no text was given. An explicit empty text is kept,
      // which is why the member is looked up again instead of testing `node->text`.
      if (!text_of("text")) node->text = std::string(menu::default_label(node->predefined));
    }
    if (auto it = o.find("handler"); it != o.end() && it->is_string()) {
      auto channel = make_channel(inv, *it);
      if (!channel) return failure(args.error(key, channel.error()));
      node->handler = std::move(*channel);
    }
    if (node->is_container()) {
      if (auto it = o.find("items"); it != o.end() && !it->is_null()) {
        // `items` calls `build` for each new child, so nested submenus are built by mutual
        // recursion and share the one `created` list.
        auto children = items(inv, *it, key, created);
        if (!children) return std::unexpected(children.error());
        if (auto added = node->insert(0, *children); !added) return failure(menu_error(added.error()));
      }
    }
    // Listed after its children: a menu holding a submenu holding one item gives item, submenu,
    // menu. A node whose build failed never gets here.
    created.push_back(node);
    return node;
  }

  // Item descriptions: references [rid, kind] to existing items, or objects describing new ones, read as the
  // first form that fits: predefined, check, icon, submenu, plain item.
  Result<std::vector<NodePtr>> items(Invocation& inv, const Json& value, std::string_view key,
                                     std::vector<NodePtr>& created) const {
    auto args = inv.args();
    if (!value.is_array()) return failure(args.error(key, std::string("invalid type: ") + value.type_name() + ", expected a sequence"));
    std::vector<NodePtr> nodes;
    for (const auto& entry : value) {
      // The range is tested on the 64-bit value before it is narrowed; otherwise 4294967296 would
      // turn into rid 0. An array that fails one of these tests is not a reference and ends in the
      // "did not match" failure below.
      if (entry.is_array() && entry.size() == 2 && entry[0].is_number_unsigned() &&
          entry[0].get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max() && entry[1].is_string()) {
        const auto rid = entry[0].get<std::uint32_t>();
        auto kind = menu::parse_item_kind(entry[1].get<std::string>());
        // The reference is resolved in the calling web view's table. Such a node already has its
        // entry, so it is not added to `created`.
        auto existing = inv.webview->resources.get_as<Node>(rid);
        if (!existing) return failure(invalid_resource_text(rid));
        // A top-level Menu cannot be an item of another menu. An unknown kind name gives the same
        // failure as a wrong one.
        if (!kind || existing->kind != *kind || existing->kind == ItemKind::Menu) return failure(std::string(kUnexpectedKind));
        nodes.push_back(std::move(existing));
        continue;
      }
      std::optional<ItemKind> kind;
      if (entry.is_object()) {
        // The order decides, since descriptions share members: {"text": "Bold", "checked": true}
        // has a text but becomes a Check, because `text` is tested last. Only presence counts, so
        // an `icon` of null still makes an Icon item, which `build` then leaves without a picture.
        if (entry.contains("item")) kind = ItemKind::Predefined;
        else if (entry.contains("checked")) kind = ItemKind::Check;
        else if (entry.contains("icon")) kind = ItemKind::Icon;
        else if (entry.contains("items")) kind = ItemKind::Submenu;
        else if (entry.contains("text")) kind = ItemKind::MenuItem;
      }
      if (!kind) return failure(args.error(key, "data did not match any of the accepted menu item description forms"));
      auto node = build(inv, *kind, entry, key, created);
      if (!node) return std::unexpected(node.error());
      nodes.push_back(std::move(*node));
    }
    return nodes;
  }

  // Adds items at `position` (clamped to the end) of the container named by the arguments.
  Result<Reply> add(Invocation& inv, std::optional<std::size_t> position) const {
    // Nothing is changed until the container, the descriptions and the room in the table have all
    // been settled, so an early return leaves the menu as it was.
    auto container = node(inv, kContainers);
    if (!container) return std::unexpected(container.error());
    auto value = inv.args().required<Json>("items");
    if (!value) return std::unexpected(value.error());
    std::vector<NodePtr> created;
    auto nodes = items(inv, *value, "items", created);
    if (!nodes) return std::unexpected(nodes.error());
    // All or nothing: the new items get their entries first, and lose them when the menu refuses them.
    auto rids = adopt_all(inv, created);
    if (!rids) return std::unexpected(std::move(rids.error()));
    // Without a position the current number of children is used, which puts the items at the end.
    auto added = (*container)->insert(position.value_or((*container)->children().size()), *nodes);
    if (!added) {
      // Only entries made by this call are closed. Items passed by reference had theirs before and
      // keep them.
      for (std::uint32_t rid : *rids) inv.webview->resources.close(rid);
      return failure(menu_error(added.error()));
    }
    changed(inv);
    return Json(nullptr);
  }

  // Called last by the commands that edit nodes, since it passes on the tree as it stands at that
  // moment.
  void changed(Invocation& inv) const { refresh(inv.shell); }

  // Shows `root` in the place of `shown`; answers the reference of the menu shown before (null when none).
  // When the page's table has no room for that reference nothing changes.
  Result<Reply> show_instead(Invocation& inv, NodePtr& shown, const NodePtr& root) const {
    Json reference = nullptr;
    // The old menu's reference is made before the slot is overwritten. This step can fail, and
    // afterwards the slot no longer leads to the old menu.
    if (shown) {
      auto previous = reference_in_caller(inv, shown);
      if (!previous) return std::unexpected(std::move(previous.error()));
      reference = std::move(*previous);
    }
    // `shown` refers to the shell's own slot, so this assignment is what installs the menu. The
    // old tree stays alive through its entry in the caller's table.
    shown = root;
    changed(inv);
    return reference;
  }
};

// Reads the optional `window` argument: the named window, or the calling web view's window.
Result<std::shared_ptr<WindowRecord>> selected_window(Invocation& inv) {
  auto label = inv.args().optional<std::string>("window");
  if (!label) return std::unexpected(label.error());
  // An empty label counts as an absent one. The `value_or` makes the test possible without
  // dereferencing a missing label.
  auto window = inv.shell.window(label->value_or("").empty() ? inv.webview->window_label : **label);
  // A record whose native window does not exist is of no use to the callers, which use `native`
  // without testing it again.
  if (!window || !window->native) return failure("window not found");
  return window;
}

// Builds the standard menu bar as plain nodes with generated ids. It neither adds them to a table
// nor shows them.
NodePtr default_menu(const ApplicationContext& context) {
  auto item = [](menu::PredefinedKind kind) {
    auto node = std::make_shared<Node>();
    node->kind = ItemKind::Predefined;
    node->predefined = kind;
    node->id = menu::generate_menu_id();
    node->text = std::string(menu::default_label(kind));
    return node;
  };
  auto submenu = [](std::string text, const std::vector<NodePtr>& children) {
    auto node = std::make_shared<Node>();
    node->kind = ItemKind::Submenu;
    node->id = menu::generate_menu_id();
    node->text = std::move(text);
    (void)node->insert(0, children);  // a small fixed tree
    return node;
  };
  using menu::PredefinedKind;
  auto about = item(PredefinedKind::About);
  about->about = menu::AboutDetails{};
  // The About dialog shows the application's own name and version, taken from its package
  // information.
  about->about->name = context.package_info.name;
  about->about->version = context.package_info.version.to_string();
  auto root = std::make_shared<Node>();
  root->kind = ItemKind::Menu;
  root->id = menu::generate_menu_id();
  (void)root->insert(0, {
      // Each call of `item` makes a new node, so the two CloseWindow entries, here and under
      // Window, are separate nodes with ids of their own.
      submenu("&File", {item(PredefinedKind::CloseWindow), item(PredefinedKind::Quit)}),
      submenu("&Edit", {item(PredefinedKind::Undo), item(PredefinedKind::Redo), item(PredefinedKind::Separator),
                        item(PredefinedKind::Cut), item(PredefinedKind::Copy), item(PredefinedKind::Paste),
                        item(PredefinedKind::SelectAll)}),
      submenu("&Window", {item(PredefinedKind::Minimize), item(PredefinedKind::Maximize),
                          item(PredefinedKind::Separator), item(PredefinedKind::CloseWindow)}),
      submenu("&Help", {about}),
  });
  return root;
}

// Every node of the tree, the root first.
void collect_tree(const NodePtr& node, std::vector<NodePtr>& nodes) {
  // `default_menu` keeps no list of what it makes, so the tree is walked instead. Here a parent
  // comes before its children, the reverse of the order `build` produces.
  nodes.push_back(node);
  for (const auto& child : node->children()) collect_tree(child, nodes);
}

}  // namespace

Plugin make_menu_plugin() {
  auto commands = std::make_shared<MenuCommands>();
  Plugin plugin{.name = "menu"};

  // Builds the whole tree first and adds it to the table in one step, so a bad nested description
  // leaves no entries behind.
  plugin.add({"new", [commands](Invocation& inv) -> Result<Reply> {
    auto args = inv.args();
    auto kind_text = args.required<std::string>("kind");
    if (!kind_text) return failure(kind_text.error());
    auto kind = menu::parse_item_kind(*kind_text);
    if (!kind) return failure(args.error("kind", "unknown variant `" + *kind_text + "`"));
    // Options may be left out; the node then gets a generated id and its default values.
    auto options = args.optional<Json>("options");
    if (!options) return failure(options.error());
    auto handler = channel_argument(inv, "handler");
    if (!handler) return failure(handler.error());
    std::vector<NodePtr> created;
    auto node = commands->build(inv, *kind, options->value_or(Json::object()), "options", created);
    if (!node) return failure(node.error());
    if (auto rids = adopt_all(inv, created); !rids) return failure(rids.error());
    (*node)->handler = std::move(*handler);
    // The rid in the answer was set by `adopt_all`. The `handler` argument has by now replaced any
    // channel that the options named for the top node.
    return Json(menu_reference(**node));
  }});
  plugin.add({"create_default", [](Invocation& inv) -> Result<Reply> {
    NodePtr root = default_menu(inv.shell.context());
    std::vector<NodePtr> nodes;
    collect_tree(root, nodes);
    // The submenus and items are added along with the root, so that `items` and `get` can later
    // answer working rids for them. The menu is not shown until a page sets it.
    if (auto rids = adopt_all(inv, nodes); !rids) return failure(rids.error());
    return Json(menu_reference(*root));
  }});
  // No position stands for the end, which `add` works out only after the descriptions have been
  // read.
  plugin.add({"append", [commands](Invocation& inv) -> Result<Reply> { return commands->add(inv, std::nullopt); }});
  plugin.add({"prepend", [commands](Invocation& inv) -> Result<Reply> { return commands->add(inv, 0); }});
  plugin.add({"insert", [commands](Invocation& inv) -> Result<Reply> {
    auto position = inv.args().required<std::size_t>("position");
    if (!position) return failure(position.error());
    return commands->add(inv, *position);
  }});
  plugin.add({"remove", [commands](Invocation& inv) -> Result<Reply> {
    auto container = commands->node(inv, kContainers);
    if (!container) return failure(container.error());
    auto value = inv.args().required<Json>("item");
    if (!value) return failure(value.error());
    std::vector<NodePtr> created;  // a description of a new item is never a child: nothing is kept
    // The single item is wrapped in an array to reuse the reader for lists. On success the result
    // therefore holds exactly one node, which makes `front` below valid.
    auto described = commands->items(inv, Json::array({*value}), "item", created);
    if (!described) return failure(described.error());
    const auto& children = (*container)->children();
    // Compares node identity, not ids or texts, and looks at direct children only: an item inside
    // a nested submenu must be removed through that submenu.
    auto it = std::ranges::find(children, described->front());
    if (it == children.end()) return failure(menu_error(kNotAChild));
    (*container)->erase(static_cast<std::size_t>(it - children.begin()));
    // The removed item's table entry is not closed, so the page can still use its rid, for
    // instance to insert it elsewhere.
    commands->changed(inv);
    return Json(nullptr);
  }});
  plugin.add({"remove_at", [commands](Invocation& inv) -> Result<Reply> {
    auto container = commands->node(inv, kContainers);
    if (!container) return failure(container.error());
    auto position = inv.args().required<std::size_t>("position");
    if (!position) return failure(position.error());
    // A position past the end is not an error: with three children, 0 to 2 remove one and 3
    // answers null without a refresh.
    if (*position >= (*container)->children().size()) return Json(nullptr);
    // Holding the node here keeps it alive for the reference answered below.
    NodePtr removed = (*container)->erase(*position);
    commands->changed(inv);
    return Json(item_reference(*removed));
  }});
  plugin.add({"items", [commands](Invocation& inv) -> Result<Reply> {
    auto container = commands->node(inv, kContainers);
    if (!container) return failure(container.error());
    Json result = Json::array();
    for (const auto& child : (*container)->children()) result.push_back(item_reference(*child));
    return Json(result);
  }});
  plugin.add({"get", [commands](Invocation& inv) -> Result<Reply> {
    auto container = commands->node(inv, kContainers);
    if (!container) return failure(container.error());
    auto id = inv.args().required<std::string>("id");
    if (!id) return failure(id.error());
    // The children's trees are searched in order and the first match is answered, so the
    // container's own id is never matched. Null means that no item has the id.
    for (const auto& child : (*container)->children()) {
      if (auto found = child->find(*id, child)) return Json(item_reference(*found));
    }
    return Json(nullptr);
  }});
  plugin.add({"popup", [commands](Invocation& inv) -> Result<Reply> {
    auto container = commands->node(inv, kContainers);
    if (!container) return failure(container.error());
    auto window = selected_window(inv);
    if (!window) return failure(window.error());
    auto at = inv.args().optional<Json>("at");
    if (!at) return failure(at.error());
    std::optional<platform::PhysicalPosition> position;
    // Without `at` the position stays empty and the native side is left to choose the place.
    if (*at) {
      const Json& value = **at;
      const bool logical = value.is_object() && value.contains("Logical");
      const Json* point = nullptr;
      // Exactly one member is allowed, so an object with both a Physical and a Logical point is
      // refused.
      if (value.is_object() && value.size() == 1) {
        const auto it = value.begin();
        if (it.key() == "Physical" || it.key() == "Logical") point = &it.value();
      }
      // Answers null when there is no point, no such member or no number in it, which lets one
      // test below cover every malformed form.
      const auto coordinate = [point](const char* name) -> const Json* {
        if (point == nullptr || !point->is_object()) return nullptr;
        const auto it = point->find(name);
        return it != point->end() && it->is_number() ? &*it : nullptr;
      };
      const Json* x = coordinate("x");
      const Json* y = coordinate("y");
      if (x == nullptr || y == nullptr) {
        return failure(inv.args().error("at", "data did not match any of the accepted position forms"));
      }
      // Logical coordinates are scaled by the window's factor: x 100 and y 40 at a scale of 1.5
      // become 150 and 60. Physical ones are multiplied by 1.
      const double scale = logical ? (*window)->native->scale_factor() : 1.0;
      position = platform::PhysicalPosition{support::saturate<std::int32_t>(x->get<double>() * scale),
                                            support::saturate<std::int32_t>(y->get<double>() * scale)};
    }
    NodePtr root = *container;
    // As in `show_menus`, the callback shares ownership of the tree, because a pick may arrive
    // after this command has ended.
    auto shown = (*window)->native->popup_menu(
        root->spec(), position, [&shell = inv.shell, label = (*window)->label, root](const std::string& id) {
          picked(shell, label, root, id);
        });
    if (!shown) return failure(menu_error(shown.error()));
    return Json(nullptr);
  }});
  plugin.add({"set_as_app_menu", [commands](Invocation& inv) -> Result<Reply> {
    auto root = commands->node(inv, kMenuOnly, false);
    if (!root) return failure(root.error());
    // Taken by reference, so that `show_instead` replaces the shell's own pointer and not a copy.
    auto& shown = inv.shell.menus().app_menu;
    return commands->show_instead(inv, shown, *root);
  }});
  plugin.add({"set_as_window_menu", [commands](Invocation& inv) -> Result<Reply> {
    auto root = commands->node(inv, kMenuOnly, false);
    if (!root) return failure(root.error());
    auto window = selected_window(inv);
    if (!window) return failure(window.error());
    // The first use for a label creates an empty entry, which `show_instead` then fills and
    // answers null for. The menu is kept by label, which is how `open_window` finds it for a new
    // window.
    auto& shown = inv.shell.menus().window_menus[(*window)->label];
    return commands->show_instead(inv, shown, *root);
  }});
  plugin.add({"text", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kLabelled);
    if (!item) return failure(item.error());
    return Json((*item)->text);
  }});
  plugin.add({"set_text", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kLabelled);
    if (!item) return failure(item.error());
    auto text = inv.args().required<std::string>("text");
    if (!text) return failure(text.error());
    // The table is told the node's new size, counted with the new text and the present icon,
    // before the text changes. If it refuses, the old text stays and nothing is refreshed.
    auto fits = inv.webview->resources.resize(**item, (*item)->kept_bytes_with(*text, (*item)->icon));
    if (!fits) return failure(fits.error());
    (*item)->text = std::move(*text);
    commands->changed(inv);
    return Json(nullptr);
  }});
  plugin.add({"is_enabled", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kEnablable);
    if (!item) return failure(item.error());
    return Json((*item)->enabled);
  }});
  plugin.add({"set_enabled", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kEnablable);
    if (!item) return failure(item.error());
    auto enabled = inv.args().required<bool>("enabled");
    if (!enabled) return failure(enabled.error());
    (*item)->enabled = *enabled;
    commands->changed(inv);
    return Json(nullptr);
  }});
  plugin.add({"set_accelerator", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kAccelerated);
    if (!item) return failure(item.error());
    // A missing accelerator removes the present one. The new value is parsed in full before the
    // item is touched, so a bad text leaves the old accelerator in place.
    auto text = inv.args().optional<std::string>("accelerator");
    if (!text) return failure(text.error());
    std::optional<Accelerator> accelerator;
    if (*text) {
      auto parsed = parse_accelerator(**text);
      if (!parsed) return failure(menu_error(parsed.error()));
      accelerator = std::move(*parsed);
    }
    (*item)->accelerator = std::move(accelerator);
    commands->changed(inv);
    return Json(nullptr);
  }});
  plugin.add({"set_icon", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kIconic);
    if (!item) return failure(item.error());
    auto value = inv.args().optional<Json>("icon");
    if (!value) return failure(value.error());
    std::optional<menu::Icon> icon;
    // Without an icon value the item's icon is removed.
    if (*value) {
      auto read = commands->icon(inv, "icon", **value);
      if (!read) return failure(read.error());
      icon = std::move(*read);
    }
    // The same order as in `set_text`: the size with the new icon and the present text must be
    // accepted before the icon is stored.
    auto fits = inv.webview->resources.resize(**item, (*item)->kept_bytes_with((*item)->text, icon));
    if (!fits) return failure(fits.error());
    (*item)->icon = std::move(icon);
    commands->changed(inv);
    return Json(nullptr);
  }});
  plugin.add({"is_checked", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kCheckOnly, false);
    if (!item) return failure(item.error());
    // Reflects picks by the user as well as `set_checked`, since `picked` flips this same flag.
    return Json((*item)->checked);
  }});
  plugin.add({"set_checked", [commands](Invocation& inv) -> Result<Reply> {
    auto item = commands->node(inv, kCheckOnly, false);
    if (!item) return failure(item.error());
    auto checked = inv.args().required<bool>("checked");
    if (!checked) return failure(checked.error());
    (*item)->checked = *checked;
    commands->changed(inv);
    return Json(nullptr);
  }});
  // Menus of another operating system's application bar: any menu or item of the page is taken, and
  // nothing is done with it here.
  for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
    // The rid is still checked, so a call with an unknown one fails as it does in the other
    // commands.
    plugin.add({name, [commands](Invocation& inv) -> Result<Reply> {
      auto item = commands->node(inv, kAnyKind, false);
      if (!item) return failure(item.error());
      return Json(nullptr);
    }});
  }
  return plugin;
}

}  // namespace pellanova
