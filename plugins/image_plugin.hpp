#pragma once
// The `image` plugin (RGBA images a page keeps for menu and window icons) and the `resources` plugin
// that releases what commands created for a page.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "runtime/plugin.hpp"
#include "runtime/resource_table.hpp"

namespace pellanova {

// An image in a resource table: 8-bit RGBA pixels, rows from the top.
class Image final : public Resource {
 public:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  platform::ImageView view() const { return {rgba_.data(), width_, height_}; }
  std::size_t kept_bytes() const override { return rgba_.size(); }

 private:
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// "The resource id {} is invalid."
std::string invalid_resource_text(std::uint32_t rid);

// Reads a JSON array of byte values (0 to 255) straight into bytes. Errors are argument errors for `key`.
Result<std::vector<std::uint8_t>> decode_byte_array(const Arguments& args, std::string_view key, const Json& value);

// An image from a command argument: the `rid` of an image in the calling web view's table, or an object
// {"rgba": [...], "width": w, "height": h}.
Result<std::shared_ptr<const Image>> image_argument(const Invocation& inv, std::string_view key, const Json& value);

Plugin make_image_plugin();
Plugin make_resources_plugin();

}  // namespace pellanova
