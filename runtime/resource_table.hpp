#pragma once
// Native objects that commands create for a page (images, menus, menu items), keyed by random
// unused 32-bit ids. One table per web view and one per window. A table holds at most kMaxEntries,
// keeping at most kMaxBytes of what pages gave them; the web view's goes with its top-level document
// (window/window.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "support/result.hpp"

namespace pellanova {

class Resource {
 public:
  virtual ~Resource() = default;
  // What the object keeps of a page's data (an image's pixels, a menu item's texts and icon), counted
  // against its table's budget.
  virtual std::size_t kept_bytes() const { return 0; }
};

class ResourceTable {
 public:
  // Room for the largest menu tree (10,000 entries) twice over, and a page's images beside it.
  static constexpr std::size_t kMaxEntries = 20'000;
  // What a page can make one table keep in images, menu icons and menu texts: hundreds of icons of
  // 256 x 256 pixels.
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  // Adds `resource` under a fresh random id that is not in use in this table; fails when the table is full
  // or would keep more than kMaxBytes.
  Result<std::uint32_t> add(std::shared_ptr<Resource> resource);
  // Adds every one of `resources` or, when they do not all fit, none; the ids in the same order.
  Result<std::vector<std::uint32_t>> add_all(const std::vector<std::shared_ptr<Resource>>& resources);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const { return std::dynamic_pointer_cast<T>(get(rid)); }
  // Before a change after which `resource` keeps `bytes`: counts them in place of what it kept, or fails
  // with the budget's text (changing nothing) when the table would keep more than kMaxBytes.
  Result<void> resize(const Resource& resource, std::size_t bytes);
  // Removes the entry; false when there was none.
  bool close(std::uint32_t rid);
  void clear();
  std::size_t size() const;
  std::size_t bytes() const;

  // The error texts of a full table: too many entries, too many bytes.
  static std::string full_text();
  static std::string bytes_text();

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    std::size_t bytes = 0;  // as counted when added or resized
  };
  std::uint32_t insert(std::shared_ptr<Resource> resource, std::size_t bytes);  // mutex_ held, room checked
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace pellanova
