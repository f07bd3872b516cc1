#pragma once
// Native objects that commands create for a page (images, menus, menu items), keyed by random
// unused 32-bit ids. One table per web view and one per window. A table holds at most kMaxEntries;
// the web view's goes with its top-level document (window/window.cpp).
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
};

class ResourceTable {
 public:
  // Room for the largest menu tree (10,000 entries) twice over, and a page's images beside it.
  static constexpr std::size_t kMaxEntries = 20'000;

  // Adds `resource` under a fresh random id that is not in use in this table; fails when the table is full.
  Result<std::uint32_t> add(std::shared_ptr<Resource> resource);
  // Adds every one of `resources` or, when they do not all fit, none; the ids in the same order.
  Result<std::vector<std::uint32_t>> add_all(const std::vector<std::shared_ptr<Resource>>& resources);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const { return std::dynamic_pointer_cast<T>(get(rid)); }
  // Removes the entry; false when there was none.
  bool close(std::uint32_t rid);
  void clear();
  std::size_t size() const;

  // The error text of a full table.
  static std::string full_text();

 private:
  std::uint32_t insert(std::shared_ptr<Resource> resource);  // mutex_ held, room checked
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Resource>> entries_;
};

}  // namespace pellanova
