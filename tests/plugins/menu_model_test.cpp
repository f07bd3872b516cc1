/*
 * Checks the menu model without a real menu: names and labels of item kinds, the text of the About
 * box, and a small tree of nodes. The tree is linked through `insert`, searched from its root, and
 * then turned into the platform's `MenuSpec`, whose fields must match the nodes.
 */
#include <gtest/gtest.h>

#include "plugins/menu_model.hpp"

namespace pellanova::menu {
namespace {

TEST(MenuModelTest, PredefinedKindsAndTheirDefaultLabels) {
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {{"Separator", ""},    {"Copy", "&Copy"},        {"Cut", "Cu&t"},         {"SelectAll", "Select &All"},
               {"Maximize", "Ma&ximize"}, {"Fullscreen", "Toggle Full Screen"}, {"CloseWindow", "Close"},
               {"Quit", "&Exit"},    {"About", "&About"},      {"BringAllToFront", "Bring All to Front"}};
  // Each name is parsed and then turned back, so the two directions cannot drift apart for these
  // kinds.
  for (const auto& c : cases) {
    auto kind = parse_predefined_kind(c.name);
    ASSERT_TRUE(kind) << c.name;
    EXPECT_EQ(default_label(*kind), c.label);
    EXPECT_EQ(predefined_kind_name(*kind), c.name);
  }
  // Names are matched with their case: "Copy" is a kind and "copy" is not.
  EXPECT_FALSE(parse_predefined_kind("copy"));
  EXPECT_FALSE(parse_item_kind("menu"));
  EXPECT_EQ(item_kind_name(*parse_item_kind("Check")), "Check");
}

TEST(MenuModelTest, AboutTextListsTheDetailsInOrder) {
  AboutDetails details = parse_about_details(Json::parse(R"({
    "name": "Pellanova", "version": "0.1.0", "authors": ["Ann", "Bo"], "license": "MIT",
    "website": "https://example.com", "websiteLabel": "Home", "comments": "Hello", "copyright": "(c) us"})"));
  EXPECT_EQ(about_title(details), "About Pellanova");
  EXPECT_EQ(about_text(details),
            "Name: Pellanova\nVersion: 0.1.0\nAuthors: Ann, Bo\nLicense: MIT\nWebsite: Home https://example.com\n"
            "\nHello\n\n(c) us");
  // With no label the address stands alone after "Website: ", without the space that would
  // otherwise separate them, and absent details leave no empty lines.
  AboutDetails only_address = parse_about_details(Json::parse(R"({"website": "https://example.com"})"));
  EXPECT_EQ(about_text(only_address), "Website: https://example.com");
}

TEST(MenuModelTest, FindsNodesAndSnapshotsTheTree) {
  auto root = std::make_shared<Node>();
  root->kind = ItemKind::Menu;
  root->id = "root";
  auto sub = std::make_shared<Node>();
  sub->kind = ItemKind::Submenu;
  sub->id = "sub";
  sub->text = "&File";
  auto check = std::make_shared<Node>();
  check->kind = ItemKind::Check;
  check->id = "check";
  check->checked = true;
  check->accelerator = parse_accelerator("Ctrl+K").value();
  // Builds root > sub > check. An insert can be refused, so each one is asserted before the tree
  // is searched.
  ASSERT_TRUE(sub->insert(0, {check}));
  ASSERT_TRUE(root->insert(0, {sub}));

  EXPECT_EQ(root->find("check", root), check);
  EXPECT_EQ(root->find("nope", root), nullptr);
  EXPECT_TRUE(root->contains(check.get()));
  // Containment runs downwards only: a child does not contain its ancestor.
  EXPECT_FALSE(check->contains(root.get()));

  platform::MenuSpec spec = root->spec();
  ASSERT_EQ(spec.children.size(), 1u);
  EXPECT_EQ(spec.children[0].kind, platform::MenuSpec::Kind::Submenu);
  EXPECT_EQ(spec.children[0].text, "&File");
  // The root's spec lists its children, so the check item is two levels down; `at` throws if the
  // submenu came out empty, where `[]` would be undefined.
  const platform::MenuSpec& item = spec.children[0].children.at(0);
  EXPECT_EQ(item.kind, platform::MenuSpec::Kind::Check);
  EXPECT_TRUE(item.checked);
  ASSERT_TRUE(item.accelerator);
  EXPECT_EQ(item.accelerator->key, "K");
  EXPECT_EQ(item.accelerator->modifiers, Accelerator::Control);
  EXPECT_NE(generate_menu_id(), generate_menu_id());
}

}  // namespace
}  // namespace pellanova::menu
