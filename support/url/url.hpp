#pragma once
// URLs as web browsers parse them (the WHATWG URL Standard): parse a text, optionally against a base,
// into a serialized URL whose components are slices of that one string.
//
// Input is UTF-8; ill-formed UTF-8 sequences are read as U+FFFD. Parsing never throws: a text that is
// not a URL gives std::nullopt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellanova::url {

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
 public:
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string_view href() const { return href_; }
  std::string origin() const;  // serialized origin, "null" for opaque origins
  std::string_view protocol() const { return slice(0, scheme_end_ + 1); }  // "https:"
  std::string_view scheme() const { return slice(0, scheme_end_); }        // "https"
  std::string_view username() const { return slice(username_start_, username_end_); }
  std::string_view password() const { return slice(password_start_, password_end_); }
  std::string_view host() const { return slice(host_start_, authority_end_); }  // hostname[:port]
  std::string_view hostname() const { return slice(host_start_, host_end_); }
  std::string_view port() const { return slice(port_start_, port_end_); }  // "" when absent or default
  std::optional<std::uint16_t> port_number() const {
    if (port_ < 0) return std::nullopt;
    return static_cast<std::uint16_t>(port_);
  }
  std::string_view pathname() const { return slice(path_start_, path_end()); }
  std::string_view search() const;  // "?query", or "" when the query is absent or empty
  std::string_view hash() const;    // "#fragment", or "" when the fragment is absent or empty
  HostKind host_kind() const { return host_kind_; }
  std::optional<std::string_view> domain() const {
    if (host_kind_ != HostKind::Domain) return std::nullopt;
    return hostname();
  }
  bool can_be_base() const { return !opaque_path_; }  // false for opaque paths ("mailto:x")

  // Additions: the scheme is one of ftp, file, http, https, ws, wss.
  bool is_special() const { return scheme_type_ != 0; }
  bool has_query() const { return query_start_ != kNone; }
  bool has_fragment() const { return fragment_start_ != kNone; }
  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  Url() = default;
  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::uint32_t path_end() const {
    if (query_start_ != kNone) return query_start_;
    if (fragment_start_ != kNone) return fragment_start_;
    return static_cast<std::uint32_t>(href_.size());
  }

  std::string href_;
  // Offsets into href_. Without a host, everything up to authority_end_ sits right after the ':'.
  std::uint32_t scheme_end_ = 0;  // index of the ':' ending the scheme
  std::uint32_t username_start_ = 0, username_end_ = 0;
  std::uint32_t password_start_ = 0, password_end_ = 0;
  std::uint32_t host_start_ = 0, host_end_ = 0;
  std::uint32_t port_start_ = 0, port_end_ = 0;
  std::uint32_t authority_end_ = 0;  // end of hostname[:port]; where "/." or the path begins
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kNone;     // index of '?'
  std::uint32_t fragment_start_ = kNone;  // index of '#'
  std::int32_t port_ = -1;
  HostKind host_kind_ = HostKind::None;
  std::uint8_t scheme_type_ = 0;  // 0 not special; see url.cpp
  bool opaque_path_ = false;
};

}  // namespace pellanova::url
