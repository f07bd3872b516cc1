/*
 * Turns JSON from a page into RGBA images and lets the page keep them by number. The `new` command
 * checks the pixel data against the stated size, puts the image in the calling web view's resource
 * table and answers its id, which `rgba` and `size` later look up in that same table. Code that
 * takes an image as an argument goes through image_argument, which accepts such an id or builds an
 * image on the spot from an RGBA object. Encoded image bytes and file paths are refused with fixed
 * texts.
 */
#include "plugins/image_plugin.hpp"

#include <limits>

#include "runtime/shell.hpp"

namespace pellanova {

std::string invalid_resource_text(std::uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// The first bad element ends the read with an error that names its index, so the caller gets
// either the complete bytes or none.
Result<std::vector<std::uint8_t>> decode_byte_array(const Arguments& args, std::string_view key, const Json& value) {
  // The call transport's body reader hands long plain byte arrays over as bytes already.
  if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end());
  if (!value.is_array()) {
    return failure(args.error(key, std::string("invalid type: ") + value.type_name() + ", expected an array of byte values"));
  }
  std::vector<std::uint8_t> bytes(value.size());
  std::size_t index = 0;
  for (const Json& element : value) {
    // The reader keeps non-negative integers as unsigned; values built in code may be signed. The
    // pointer reads avoid a conversion per element.
    std::uint64_t number = 256;
    if (const auto* u = element.get_ptr<const Json::number_unsigned_t*>()) {
      number = *u;
    } else if (const auto* i = element.get_ptr<const Json::number_integer_t*>(); i != nullptr && *i >= 0) {
      number = static_cast<std::uint64_t>(*i);
    }
    // `number` is still 256 when the element was a string, a fraction or a negative integer, so
    // this one test refuses wrong types as well as values that are too large. For [0, 255, 256]
    // the error names index 2.
    if (number > 255) {
      return failure(args.error(key, "invalid value at index " + std::to_string(index) + ": " + element.dump() +
                                         ", expected a byte value (0 to 255)"));
    }
    bytes[index++] = static_cast<std::uint8_t>(number);
  }
  return bytes;
}

namespace {

// `key` serves only the errors about single bytes; a wrong total length is reported as a plain
// text that gives both counts.
Result<std::shared_ptr<const Image>> new_image(const Arguments& args, std::string_view key, const Json& rgba,
                                               std::uint32_t width, std::uint32_t height) {
  auto bytes = decode_byte_array(args, key, rgba);
  if (!bytes) return std::unexpected(bytes.error());
  // Four bytes for each pixel: an image of 2 x 3 needs exactly 24, and both shorter and longer
  // data are refused.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (bytes->size() != needed) {
    return failure("the rgba data holds " + std::to_string(bytes->size()) + " bytes, but an image of " +
                   std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
                   std::to_string(needed));
  }
  return std::make_shared<const Image>(std::move(*bytes), width, height);
}

// The calling web view's resource table.
ResourceTable* caller_table(const Invocation& inv) { return inv.webview ? &inv.webview->resources : nullptr; }

// A call without a web view and an id the table yields no image for get the same error. The shared
// pointer answered keeps the image alive while the command builds its reply.
Result<std::shared_ptr<const Image>> image_by_rid(const Invocation& inv) {
  auto rid = inv.args().required<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  ResourceTable* table = caller_table(inv);
  auto image = table ? table->get_as<const Image>(*rid) : nullptr;
  if (!image) return failure(invalid_resource_text(*rid));
  return image;
}

constexpr const char* kNoBytesDecoding =
    "decoding images from bytes is only available when support for the ICO or PNG image formats is built in";
constexpr const char* kNoFileDecoding =
    "reading images from files is only available when support for the ICO or PNG image formats is built in";

}  // namespace

// The JSON type alone picks the form. A plain array therefore counts as encoded image bytes and is
// refused, even if it holds raw pixels; those must come inside an object with their size.
Result<std::shared_ptr<const Image>> image_argument(const Invocation& inv, std::string_view key, const Json& value) {
  const Arguments args = inv.args();
  // Tried in order: a file path, encoded image bytes, an image's resource id, an RGBA object. The first
  // two need image format support that this build leaves out.
  if (value.is_string()) return failure(kNoFileDecoding);
  if (value.is_array()) return failure(kNoBytesDecoding);
  // A number past 32 bits would wrap into another id or size: such a value fits none of the forms.
  const auto u32 = [](const Json& number) {
    // For example, 4294967296 cut to 32 bits would be 0 and could name another image.
    return number.is_number_unsigned() && number.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  };
  if (u32(value)) {
    const auto rid = value.get<std::uint32_t>();
    ResourceTable* table = caller_table(inv);
    auto image = table ? table->get_as<const Image>(rid) : nullptr;
    if (!image) return failure(invalid_resource_text(rid));
    return image;
  }
  // The `contains` tests must come before the lookups, because operator[] on a const JSON object
  // requires the key to exist.
  if (value.is_object() && value.contains("rgba") && value.contains("width") && value.contains("height") &&
      u32(value["width"]) && u32(value["height"])) {
    // This image enters no resource table, so it lives only as long as the caller holds the
    // pointer.
    return new_image(args, key, value["rgba"], value["width"].get<std::uint32_t>(), value["height"].get<std::uint32_t>());
  }
  return failure(args.error(key, "data did not match any of the accepted image forms (a file path, image bytes, "
                                 "the resource id of an image, or an object with rgba, width and height)"));
}

Plugin make_image_plugin() {
  Plugin plugin{.name = "image"};
  plugin.add({"new", [](Invocation& inv) -> Result<Reply> {
    const Arguments args = inv.args();
    auto rgba = args.required_value("rgba");
    if (!rgba) return failure(rgba.error());
    auto width = args.required<std::uint32_t>("width");
    if (!width) return failure(width.error());
    auto height = args.required<std::uint32_t>("height");
    if (!height) return failure(height.error());
    auto image = new_image(args, "rgba", **rgba, *width, *height);
    if (!image) return failure(image.error());
    // The table is looked up last, so bad arguments are reported before a missing web view.
    ResourceTable* table = caller_table(inv);
    if (!table) return failure("webview not found");
    // The table is given a pointer to a non-const resource, so the const is cast away here;
    // lookups ask for `const Image` again, and Image has no method that changes it.
    auto rid = table->add(std::const_pointer_cast<Image>(*image));
    if (!rid) return std::unexpected(std::move(rid.error()));
    return Json(*rid);
  }});
  plugin.add({"rgba", [](Invocation& inv) -> Result<Reply> {
    auto image = image_by_rid(inv);
    if (!image) return failure(image.error());
    return Reply::byte_array((*image)->rgba());
  }});
  plugin.add({"size", [](Invocation& inv) -> Result<Reply> {
    auto image = image_by_rid(inv);
    if (!image) return failure(image.error());
    return Json{{"width", (*image)->width()}, {"height", (*image)->height()}};
  }});
  // This command and the next fail without reading their arguments, with the same texts
  // image_argument uses for these forms.
  plugin.add({"from_bytes", [](Invocation&) -> Result<Reply> { return failure(kNoBytesDecoding); }});
  plugin.add({"from_path", [](Invocation&) -> Result<Reply> { return failure(kNoFileDecoding); }});
  return plugin;
}

}  // namespace pellanova
