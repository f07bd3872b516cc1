#include "support/json_fast.hpp"

#include <algorithm>
#include <cstring>

namespace pellanova::support {
namespace {

constexpr int kMaxDepth = 128;
constexpr std::size_t kMaxObjectMembers = 64;  // duplicate-key checks stay cheap

class Reader {
 public:
  Reader(std::string_view text, std::span<const std::string_view> byte_members)
      : p_(text.data()), end_(text.data() + text.size()), byte_members_(byte_members) {}

  std::optional<Json> document() {
    Json value;
    if (!read(value, 0)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Plain printable ASCII between quotes, no escapes.
  bool string(std::string& out) {
    ++p_;  // opening quote
    const char* start = p_;
    while (p_ != end_) {
      const char c = *p_;
      if (c == '"') {
        out.assign(start, p_);
        ++p_;
        return true;
      }
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
      ++p_;
    }
    return false;
  }

  // An integer of at most 18 digits, without fraction or exponent, no leading zeros.
  bool number(Json& out) {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* start = p_;
    std::uint64_t value = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') value = value * 10 + static_cast<std::uint64_t>(*p_++ - '0');
    const std::size_t digits = static_cast<std::size_t>(p_ - start);
    if (digits == 0 || digits > 18 || (digits > 1 && *start == '0')) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    if (negative) {
      out = Json(static_cast<Json::number_integer_t>(-static_cast<std::int64_t>(value)));
    } else {
      out = Json(static_cast<Json::number_unsigned_t>(value));
    }
    return true;
  }

  bool read(Json& out, int depth) {
    skip_space();
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return false;
    }
  }

  // The element count of an array of plain numbers that starts here (0 when it holds anything else),
  // so long pixel arrays are allocated once.
  std::size_t flat_length() const {
    std::size_t commas = 0;
    for (const char* q = p_; q != end_; ++q) {
      const char c = *q;
      if (c == ']') return commas + 1;
      if (c == ',') ++commas;
      else if (!((c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '\n' || c == '\r' || c == '\t')) return 0;
    }
    return 0;
  }

  // A non-empty array of plain integers 0 to 255 straight into bytes. On anything else it leaves the
  // position where it was and returns false, and the array is read as usual.
  bool byte_array(Json& out) {
    const char* close = static_cast<const char*>(std::memchr(p_, ']', static_cast<std::size_t>(end_ - p_)));
    if (close == nullptr) return false;
    Json::binary_t::container_type bytes;
    bytes.reserve(static_cast<std::size_t>(std::count(p_, close, ',')) + 1);
    const char* p = p_ + 1;
    auto space = [&] {
      while (p != close && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    };
    for (;;) {
      space();
      if (p == close || *p < '0' || *p > '9') return false;
      unsigned value = static_cast<unsigned>(*p++ - '0');
      if (value != 0) {
        for (int more = 0; more < 2 && p != close && *p >= '0' && *p <= '9'; ++more) {
          value = value * 10 + static_cast<unsigned>(*p++ - '0');
        }
      }
      // A fourth digit, a leading zero followed by a digit, a fraction or an exponent: not a plain byte.
      if (value > 255 || (p != close && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E'))) {
        return false;
      }
      bytes.push_back(static_cast<std::uint8_t>(value));
      space();
      if (p == close) break;
      if (*p != ',') return false;
      ++p;
    }
    p_ = close + 1;
    out = Json::binary(std::move(bytes));
    return true;
  }

  // Whether the member `key` of an object at `depth` is one of the byte members: "key" at the top level,
  // "top/key" in the object held by the top-level member `top`.
  bool byte_member(int depth, std::string_view key) const {
    if (depth > 1) return false;
    for (std::string_view path : byte_members_) {
      // A top-level member whose own name holds a '/' ("payload/rgba") is no path and never a byte member.
      if (depth == 0 ? path == key && key.find('/') == std::string_view::npos
                     : path.size() == top_key_.size() + 1 + key.size() && path.starts_with(top_key_) &&
                           path[top_key_.size()] == '/' && path.ends_with(key)) {
        return true;
      }
    }
    return false;
  }

  bool array(Json& out, int depth) {
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(flat_length());
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      items.emplace_back();
      if (!read(items.back(), depth + 1)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  bool object(Json& out, int depth) {
    ++p_;
    out = Json::object();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string key;
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      if (out.size() >= kMaxObjectMembers || out.contains(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      Json& value = out[key];
      bool as_bytes = false;
      if (!byte_members_.empty()) {
        if (depth == 0) top_key_ = key;
        if (byte_member(depth, key)) {
          skip_space();
          as_bytes = p_ != end_ && *p_ == '[' && byte_array(value);
        }
      }
      if (!as_bytes && !read(value, depth + 1)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  const char* p_;
  const char* end_;
  std::span<const std::string_view> byte_members_;
  std::string top_key_;  // the top-level member being read
};

}  // namespace

std::optional<Json> read_json_fast(std::string_view text, std::span<const std::string_view> byte_members) {
  return Reader(text, byte_members).document();
}

}  // namespace pellanova::support
