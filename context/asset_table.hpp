#pragma once
// The documents the program carries for its own web origin, Brotli-compressed, and the
// content-security-policy hashes that belong to them. Read-only once built; the compressed bytes are
// constant data of the program, referenced in place.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellanova {

// A content-security-policy hash of an inline script or style ("'sha256-...'").
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string value;
  bool operator==(const CspHash&) const = default;
};

class AssetTable {
 public:
  using Documents = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;
  using PageHashes = std::map<std::string, std::vector<CspHash>, std::less<>>;

  AssetTable() = default;  // the empty table
  AssetTable(Documents documents, std::vector<CspHash> global_hashes, PageHashes page_hashes);

  // The document stored under exactly `path` (byte for byte), decompressed; nothing when there is
  // none (or its stored bytes do not decode).
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // Every stored path with its decompressed bytes, in path order.
  void iterate(const std::function<void(std::string_view path, const std::vector<std::uint8_t>& bytes)>& visit) const;

  // The global hashes followed by those of the HTML document at `path`.
  std::vector<CspHash> hashes(std::string_view path) const;

  // Called once during the application's setup; the embedded table has nothing to do.
  void setup() const {}

  bool empty() const { return documents_.empty(); }

 private:
  Documents documents_;
  std::vector<CspHash> global_hashes_;
  PageHashes page_hashes_;
};

}  // namespace pellanova
