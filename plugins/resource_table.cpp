/*
 * Keeps shared ownership of page-created objects behind numeric ids, under one mutex. Both ways of
 * adding check the room and insert under a single lock, so concurrent callers cannot overfill the
 * table. A lookup returns its own shared pointer, so an object in use outlives its removal.
 */
#include "plugins/resource_table.hpp"

#include <string>

#include "support/random.hpp"

namespace pellanova {

std::string ResourceTable::full_text() {
  return "too many resources: a page holds at most " + std::to_string(kMaxEntries) +
         " images, menus and menu items (close some first)";
}

std::uint32_t ResourceTable::insert(std::shared_ptr<Resource> resource) {
  for (;;) {
    const std::uint32_t rid = support::random_u32();
    // try_emplace leaves `resource` unmoved when the id is taken, so the next round still has it
    // to insert.
    if (entries_.try_emplace(rid, std::move(resource)).second) return rid;
  }
}

Result<std::uint32_t> ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) return failure(full_text());
  return insert(std::move(resource));
}

Result<std::vector<std::uint32_t>> ResourceTable::add_all(const std::vector<std::shared_ptr<Resource>>& resources) {
  std::lock_guard lock(mutex_);
  // The subtraction cannot wrap, as the size never exceeds the limit: at 19,999 entries, two more
  // are refused.
  if (resources.size() > kMaxEntries - entries_.size()) return failure(full_text());
  std::vector<std::uint32_t> rids;
  rids.reserve(resources.size());
  for (const auto& resource : resources) rids.push_back(insert(resource));
  return rids;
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
  // Swapped out so that destructors run after the lock is released; one that used this table would
  // otherwise deadlock.
  decltype(entries_) gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(entries_);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace pellanova
