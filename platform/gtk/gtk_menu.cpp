// Native menus of the Linux backend: GTK menu bars and pop-up menus built from the portable snapshot, and
// the About dialog.
#include <string>

#include "platform/gtk/gtk_internal.hpp"

namespace pellanova::platform::gtk {

namespace {

// "&" marks the access key on the portable side; GTK uses "_" (and "__" for a literal underscore).
std::string mnemonic_label(const std::string& text) {
  // Two ampersands are one literal "&" and a single one marks the next character. An underscore is
  // doubled, because GTK would otherwise take it as a marker: "&Open_file" becomes "_Open__file"
  // and "A&&B" becomes "A&B".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        // Skips the second "&" of the pair, which would otherwise be read as a marker of its own.
        ++i;
      } else {
        out += '_';
      }
    } else {
      out += c;
    }
  }
  return out;
}

guint key_value(const std::string& key) {
  // An ASCII letter is lowered, so "S" and "s" name the same key; Shift comes from the modifier
  // mask alone.
  if (key.size() == 1) return gdk_unicode_to_keyval(static_cast<unsigned char>(key[0]) < 0x80 ? g_ascii_tolower(key[0]) : key[0]);
  static const std::map<std::string, guint> named{
      {"Space", GDK_KEY_space},   {"Tab", GDK_KEY_Tab},         {"Enter", GDK_KEY_Return},
      {"Escape", GDK_KEY_Escape}, {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert}, {"Home", GDK_KEY_Home},       {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down}, {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},     {"Left", GDK_KEY_Left},       {"Right", GDK_KEY_Right},
      {"Plus", GDK_KEY_plus},     {"PrintScreen", GDK_KEY_Print}};
  // The names are matched by exact case before GDK's own names are tried.
  if (auto it = named.find(key); it != named.end()) return it->second;
  return gdk_keyval_from_name(key.c_str());  // "F1".."F24"
}

// The freedesktop icon name of a portable system icon name ("Add", "Folder", ...).
std::string icon_name(const std::string& name) {
  static const std::map<std::string, std::string> names{
      {"Add", "list-add"},           {"Remove", "list-remove"},          {"Folder", "folder"},
      {"Home", "go-home"},           {"Info", "dialog-information"},     {"Network", "network-workgroup"},
      {"Refresh", "view-refresh"},   {"Share", "emblem-shared"},         {"User", "avatar-default"},
      {"Bluetooth", "bluetooth"},    {"Computer", "computer"},           {"TrashEmpty", "user-trash"},
      {"TrashFull", "user-trash-full"}, {"LockLocked", "changes-prevent"}, {"LockUnlocked", "changes-allow"},
      {"Settings", "preferences-system"}};
  auto it = names.find(name);
  // A name not in the table passes through unchanged, so a freedesktop name such as "edit-copy"
  // also works.
  return it != names.end() ? it->second : name;
}

// The bits combine: 3 gives Shift with Control. Bits above 8 are ignored.
GdkModifierType modifier_mask(std::uint8_t modifiers) {
  guint mask = 0;
  if (modifiers & 1) mask |= GDK_SHIFT_MASK;
  if (modifiers & 2) mask |= GDK_CONTROL_MASK;
  if (modifiers & 4) mask |= GDK_MOD1_MASK;
  if (modifiers & 8) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

// What one item needs to report its pick. The window holds the callback and the item only a weak
// reference, so items of a replaced menu report nothing once the window has dropped their
// callback.
struct Activation {
  std::weak_ptr<MenuActivated> activated;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  // Copied: the callback may replace the menu, and with it this item.
  if (auto activated = activation->activated.lock()) {
    MenuActivated copy = *activated;
    std::string id = activation->id;
    // An empty callback is skipped, so a menu may be shown without anyone listening.
    if (copy) guarded("a menu pick", [&] { copy(id); });
  }
}

// GLib calls this when the handler's closure goes, normally with its item, so each Activation is
// freed there and nowhere else.
void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

// Declared ahead because fill and build_item call each other, one round per submenu level.
GtkWidget* build_item(const MenuSpec& spec, const std::shared_ptr<MenuActivated>& activated, GtkAccelGroup* accelerators);

void fill(GtkMenuShell* shell, const std::vector<MenuSpec>& children, const std::shared_ptr<MenuActivated>& activated,
          GtkAccelGroup* accelerators) {
  for (const auto& child : children) gtk_menu_shell_append(shell, build_item(child, activated, accelerators));
}

GtkWidget* build_item(const MenuSpec& spec, const std::shared_ptr<MenuActivated>& activated, GtkAccelGroup* accelerators) {
  // A separator returns early: it has no label, no shortcut and no "activate" handler.
  if (spec.kind == MenuSpec::Kind::Separator) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    return separator;
  }
  const std::string label = mnemonic_label(spec.text);
  GtkWidget* item = nullptr;
  if (spec.kind == MenuSpec::Kind::Check) {
    item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    // Before "activate" is connected: setting the state activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), spec.checked);
  } else if (spec.icon_name || !spec.icon_rgba.empty()) {
    // Check items were handled first, so an icon given for one is ignored. The stock item holds
    // only a label, hence a box with image and text built by hand.
    item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = nullptr;
    // Raw pixels count only when they fill the image exactly at four bytes each: 16 by 16 needs
    // 1024 bytes. On a mismatch the named icon is used, if there is one.
    if (!spec.icon_rgba.empty() && spec.icon_rgba.size() == std::size_t{spec.icon_width} * spec.icon_height * 4) {
      // g_bytes_new copies the pixels, so the image does not depend on the snapshot staying alive.
      const OwnedBytes bytes(g_bytes_new(spec.icon_rgba.data(), spec.icon_rgba.size()));
      const Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                            static_cast<int>(spec.icon_width),
                                                            static_cast<int>(spec.icon_height),
                                                            static_cast<int>(spec.icon_width) * 4));
      const Ref<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
      // The image widget takes its own reference, so the local owners may let go at the end of
      // this block.
      image = gtk_image_new_from_pixbuf(scaled.get());
    } else if (spec.icon_name) {
      image = gtk_image_new_from_icon_name(icon_name(*spec.icon_name).c_str(), GTK_ICON_SIZE_MENU);
    }
    if (image) gtk_container_add(GTK_CONTAINER(box), image);
    GtkWidget* text = gtk_accel_label_new(label.c_str());
    gtk_label_set_use_underline(GTK_LABEL(text), TRUE);
    // Ties the label to the item, so that it shows the item's shortcut as a stock item would.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
    gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    item = gtk_menu_item_new_with_mnemonic(label.c_str());
  }
  gtk_widget_set_sensitive(item, spec.enabled);
  // Items with children get no handler and no shortcut, so opening a submenu is not reported as a
  // pick.
  if (spec.kind == MenuSpec::Kind::Submenu || spec.kind == MenuSpec::Kind::Menu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    fill(GTK_MENU_SHELL(submenu), spec.children, activated, accelerators);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else {
    if (spec.accelerator && accelerators) {
      const guint key = key_value(spec.accelerator->key);
      // An unknown key name yields GDK_KEY_VoidSymbol. The item then goes without a shortcut but
      // can still be picked.
      if (key != 0 && key != GDK_KEY_VoidSymbol) {
        // The shortcut emits "activate", so it reaches on_activate just as a click does.
        gtk_widget_add_accelerator(item, "activate", accelerators, key, modifier_mask(spec.accelerator->modifiers),
                                   GTK_ACCEL_VISIBLE);
      }
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Activation{activated, spec.id},
                          free_activation, GConnectFlags(0));
  }
  // Shows the icon item's box, image and label too, which start hidden.
  gtk_widget_show_all(item);
  return item;
}

}  // namespace

Result<void> GtkShellWindow::set_menu(std::optional<MenuSpec> menu, MenuActivated activated) {
  if (window_ == nullptr) return window_is_gone();
  if (menu_bar_ != nullptr) {
    gtk_widget_destroy(menu_bar_);
    menu_bar_ = nullptr;
  }
  // The window holds its own reference to the group, so without this removal the old menu's
  // shortcuts would keep working.
  if (menu_accelerators_) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), menu_accelerators_.get());
    menu_accelerators_.reset();
  }
  // Replaced even when there is no new menu, which drops the window's hold on the old callback.
  menu_activated_ = std::make_shared<MenuActivated>(std::move(activated));
  if (!menu) return {};
  menu_accelerators_.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window_), menu_accelerators_.get());
  menu_bar_ = gtk_menu_bar_new();
  // Only the children of the root are used; its own text and kind are not shown.
  fill(GTK_MENU_SHELL(menu_bar_), menu->children, menu_activated_, menu_accelerators_.get());
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  // Packing puts the bar after what the box already holds; moving it to index 0 puts it on top.
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
  return {};
}

Result<void> GtkShellWindow::popup_menu(const MenuSpec& menu, std::optional<PhysicalPosition> at,
                                        MenuActivated activated) {
  if (window_ == nullptr) return window_is_gone();
  if (popup_ != nullptr) gtk_widget_destroy(popup_);
  popup_activated_ = std::make_shared<MenuActivated>(std::move(activated));
  popup_ = gtk_menu_new();
  // Without an accelerator group, shortcuts in the snapshot are neither registered nor shown in a
  // pop-up.
  fill(GTK_MENU_SHELL(popup_), menu.children, popup_activated_, nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(popup_), window_, nullptr);
  // Placed at a rectangle: a pop-up "at the pointer" outside an input event would show nothing.
  GdkRectangle rect{0, 0, 1, 1};
  // Positions come in physical pixels while GTK counts logical ones: at scale 2, x = 300 becomes
  // 150.
  const int scale = gtk_widget_get_scale_factor(window_);
  if (at) {
    rect.x = at->x / scale;
    rect.y = at->y / scale;
  } else {
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    // Asks for the pointer relative to the window, as the rectangle below is. Without a GDK window
    // or seat the rectangle stays at 0, 0.
    if (gdk_window && seat) gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), &rect.x, &rect.y, nullptr);
  }
  // Both anchors are north-west, so the menu's top left corner lands on the rectangle's.
  gtk_menu_popup_at_rect(GTK_MENU(popup_), gtk_widget_get_window(window_), &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  return {};
}

void GtkPlatform::show_about_dialog(Window* owner, const std::string& title, const std::string& text) {
  // Non-modal: it runs on the main loop without blocking other windows, and goes when answered.
  GtkWindow* parent = nullptr;
  // A null owner, another kind of window or one whose widget is gone leaves the dialog without a
  // parent.
  if (auto* window = dynamic_cast<GtkShellWindow*>(owner); window != nullptr && window->widget() != nullptr) {
    parent = GTK_WINDOW(window->widget());
  }
  // The text goes through "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Any response destroys the dialog, including closing it without pressing OK.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace pellanova::platform::gtk
