#include "plugins/resource_table.hpp"

#include "support/random.hpp"

namespace pellanova {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  for (;;) {
    const std::uint32_t rid = support::random_u32();
    if (entries_.try_emplace(rid, std::move(resource)).second) return rid;
  }
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return entries_.erase(rid) > 0;
}

void ResourceTable::clear() {
  decltype(entries_) gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(entries_);
  }
}

}  // namespace pellanova
