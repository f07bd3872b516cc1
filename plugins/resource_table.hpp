#pragma once
// Native objects that commands create for a page (images, menus, menu items), keyed by random
// unused 32-bit ids. One table per web view and one per window.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pellanova {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Adds `resource` under a fresh random id that is not in use in this table.
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const { return std::dynamic_pointer_cast<T>(get(rid)); }
  // Removes the entry; false when there was none.
  bool close(std::uint32_t rid);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Resource>> entries_;
};

}  // namespace pellanova
