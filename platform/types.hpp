#pragma once
// Values every part of the seam shares: sizes, positions, colours, themes, monitors, images, known folders.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "support/appearance.hpp"

namespace pellanova::platform {

// The answers of a window, a web view or a document that is gone: one text each, whichever backend.
inline std::unexpected<std::string> window_is_gone() { return std::unexpected<std::string>("the window is gone"); }
inline std::unexpected<std::string> webview_is_gone() { return std::unexpected<std::string>("the webview is gone"); }
inline std::unexpected<std::string> document_is_gone() { return std::unexpected<std::string>("the document is gone"); }

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// A size or position as a page gives it: in logical pixels, or in physical ones where `physical`.
struct UnitSize {
  double width = 0;
  double height = 0;
  bool physical = false;
  bool operator==(const UnitSize&) const = default;
};

struct UnitPosition {
  double x = 0;
  double y = 0;
  bool physical = false;
  bool operator==(const UnitPosition&) const = default;
};

// The one colour and theme of the program (support/appearance.hpp), named here for the backends.
using pellanova::Color;
using pellanova::Theme;

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// Decoded RGBA image, rows from the top, 4 bytes per pixel, not premultiplied.
struct ImageView {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Known folders the portable path rules map to.
enum class KnownFolder {
  Music, LocalData, RoamingData, Documents, Downloads, Pictures, Public, Videos, Desktop, Home, Templates,
  Cache, Config, Fonts, Runtime,
};

}  // namespace pellanova::platform
