/*
 * Keeps a page's native objects under random ids within two budgets, entry count and kept bytes.
 * Additions check both under the mutex before insert() touches the map, so a refused call changes
 * nothing. bytes_ is a running total that must equal the sum of the entries' own counts, so
 * inserting, resizing and closing adjust both under one lock.
 */
#include "runtime/resource_table.hpp"

#include <string>

#include "support/random.hpp"

namespace pellanova {

std::string ResourceTable::full_text() {
  return "too many resources: a page holds at most " + std::to_string(kMaxEntries) +
         " images, menus and menu items (close some first)";
}

std::string ResourceTable::bytes_text() {
  return "too many resources: a page holds at most " + std::to_string(kMaxBytes >> 20) +
         " MiB in images, menu icons and menu texts (close some first)";
}

std::uint32_t ResourceTable::insert(std::shared_ptr<Resource> resource, std::size_t bytes) {
  for (;;) {
    const std::uint32_t rid = support::random_u32();
    // try_emplace leaves the map alone when the id is taken, so a collision just draws again; the
    // pointer is copied, not moved, to survive that retry.
    if (entries_.try_emplace(rid, Entry{resource, bytes}).second) {
      bytes_ += bytes;
      return rid;
    }
  }
}

Result<std::uint32_t> ResourceTable::add(std::shared_ptr<Resource> resource) {
  const std::size_t bytes = resource->kept_bytes();
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) return failure(full_text());
  // Subtracting keeps the sum from wrapping: with 60 of 64 MiB held, 4 MiB more still fits and one
  // byte beyond that fails.
  if (bytes > kMaxBytes - bytes_) return failure(bytes_text());
  return insert(std::move(resource), bytes);
}

Result<std::vector<std::uint32_t>> ResourceTable::add_all(const std::vector<std::shared_ptr<Resource>>& resources) {
  std::size_t bytes = 0;
  for (const auto& resource : resources) bytes += resource->kept_bytes();
  std::lock_guard lock(mutex_);
  if (resources.size() > kMaxEntries - entries_.size()) return failure(full_text());
  if (bytes > kMaxBytes - bytes_) return failure(bytes_text());
  std::vector<std::uint32_t> rids;
  rids.reserve(resources.size());
  for (const auto& resource : resources) rids.push_back(insert(resource, resource->kept_bytes()));
  return rids;
}

Result<void> ResourceTable::resize(const Resource& resource, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Every entry of the object (it may have been added more than once) counts it anew.
  std::size_t before = 0, after = 0;
  for (const auto& [rid, entry] : entries_) {
    if (entry.resource.get() != &resource) continue;
    before += entry.bytes;
    after += bytes;
  }
  // An object added twice at 1 MiB and resized to 3 MiB gives before 2 and after 6, so 4 MiB must
  // be free; shrinking passes without a check.
  if (after > before && after - before > kMaxBytes - bytes_) return failure(bytes_text());
  for (auto& [rid, entry] : entries_) {
    if (entry.resource.get() == &resource) entry.bytes = bytes;
  }
  bytes_ = bytes_ - before + after;
  return {};
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second.resource;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return false;
  bytes_ -= it->second.bytes;
  entries_.erase(it);
  return true;
}

void ResourceTable::clear() {
  // Entries are swapped out and destroyed after the lock ends, so a resource's destructor does not
  // run with mutex_ held.
  decltype(entries_) gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(entries_);
    bytes_ = 0;
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ResourceTable::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace pellanova
