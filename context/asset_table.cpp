/*
 * Looks documents up by path and decompresses them anew on each request, so callers get their own
 * bytes and nothing is cached.
 */
#include "context/asset_table.hpp"

#include "support/brotli.hpp"

namespace pellanova {

AssetTable::AssetTable(Documents documents, std::vector<CspHash> global_hashes, PageHashes page_hashes)
    : documents_(std::move(documents)), global_hashes_(std::move(global_hashes)), page_hashes_(std::move(page_hashes)) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  if (documents_.empty()) return std::nullopt;
  const auto found = documents_.find(path);
  if (found == documents_.end()) return std::nullopt;
  auto decoded = support::brotli_decode(found->second);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

void AssetTable::iterate(
    const std::function<void(std::string_view path, const std::vector<std::uint8_t>& bytes)>& visit) const {
  for (const auto& [path, compressed] : documents_) {
    // A document that does not decode is skipped without notice. The decoded bytes live only for
    // the duration of the call, so `visit` has to copy what it keeps.
    if (auto decoded = support::brotli_decode(compressed)) visit(path, *decoded);
  }
}

std::vector<CspHash> AssetTable::hashes(std::string_view path) const {
  // A path without hashes of its own still gets the global ones.
  std::vector<CspHash> all = global_hashes_;
  if (const auto found = page_hashes_.find(path); found != page_hashes_.end()) {
    all.insert(all.end(), found->second.begin(), found->second.end());
  }
  return all;
}

}  // namespace pellanova
