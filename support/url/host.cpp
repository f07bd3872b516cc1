#include "support/url/host.hpp"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>

#include "support/url/percent.hpp"

namespace pellanova::url::detail {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Code points that may not appear in any host.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Code points that may not appear in a domain (after IDNA).
bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// --- IPv6 -------------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed to "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out.append(i == 0 ? "::" : ":");
      i += best - 1;
      continue;
    }
    char digits[8];
    const int length = std::snprintf(digits, sizeof digits, "%x", address[static_cast<std::size_t>(i)]);
    out.append(digits, static_cast<std::size_t>(length));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// --- IPv4 -------------------------------------------------------------------------------------------

// A number of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix). Values beyond
// 32 bits are clamped: they are too large either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : in) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= radix || (radix == 10 && !is_ascii_digit(c))) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFFull) value = 0xFFFFFFFFFull;
  }
  return value;
}

bool ends_in_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') {
    if (in.size() == 1) return false;
    in.remove_suffix(1);
  }
  const std::size_t dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  std::uint64_t numbers[4];
  int count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = in.find('.', start);
    const std::string_view part = in.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (count == 4) return std::nullopt;
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (int i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (int i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(std::to_string((address >> shift) & 0xFF));
    if (shift != 0) out.push_back('.');
  }
}

// --- Domains ----------------------------------------------------------------------------------------

const UIDNA* uts46() {
  // UseSTD3ASCIIRules off, CheckHyphens off (its errors are ignored below), CheckBidi on,
  // CheckJoiners on, nontransitional processing, VerifyDnsLength off (its errors are ignored below).
  static const UIDNA* instance = [] {
    UErrorCode error = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &error);
    return U_SUCCESS(error) ? idna : nullptr;
  }();
  return instance;
}

// Errors that the URL Standard's settings of UTS #46 do not raise: hyphen placement (CheckHyphens
// off), label and name lengths and empty labels (VerifyDnsLength off).
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// An ASCII label that starts with "xn--" but does not decode to a valid label is kept as it is. ICU
// reports it with these errors and marks it by appending U+FFFD, which is removed again.
constexpr std::uint32_t kBadAceErrors = UIDNA_ERROR_PUNYCODE | UIDNA_ERROR_INVALID_ACE_LABEL;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool needs_idna(std::string_view domain) {
  std::size_t label = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    if (c == '.') label = i + 1;
    if (i == label + 3 && (domain[label] | 0x20) == 'x' && (domain[label + 1] | 0x20) == 'n' &&
        domain[label + 2] == '-' && domain[label + 3] == '-')
      return true;
  }
  return false;
}

// Whether `text` is well-formed UTF-8 without U+FFFD. UTS #46 disallows U+FFFD, and ill-formed input
// reads as U+FFFD, so a domain failing this is invalid; the U+FFFD that ICU writes is then its own marker.
bool free_of_replacement(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || c == 0xFFFD) return false;
  }
  return true;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string lower(domain);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
  }
  if (!free_of_replacement(domain)) return std::nullopt;
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  std::string result(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  result.data(), static_cast<int32_t>(result.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(error) || (info.errors & ~(kIgnoredIdnaErrors | kBadAceErrors)) != 0) return std::nullopt;
    result.resize(static_cast<std::size_t>(length));
    if ((info.errors & kBadAceErrors) != 0) {
      // ICU marks a bad label that is otherwise all letters, digits and hyphens by appending U+FFFD (the
      // input holds none), so only a U+FFFD that ends a label is a marker. Any other non-ASCII left in
      // the name (a letter inside an "xn--" label) makes the host invalid.
      for (std::size_t at = result.find(kReplacement); at != std::string::npos; at = result.find(kReplacement, at)) {
        const std::size_t after = at + kReplacement.size();
        if (after == result.size() || result[after] == '.')
          result.erase(at, kReplacement.size());
        else
          at = after;
      }
      for (char c : result)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return result;
  }
  return std::nullopt;
}

}  // namespace

std::optional<HostKind> parse_host(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    serialize_ipv6(*address, out);
    return HostKind::Ipv6;
  }
  if (!special) {
    for (char c : input)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
    percent_encode(input, kC0Control, out);
    return HostKind::Opaque;
  }
  std::optional<std::string> ascii;
  if (input.find('%') != std::string_view::npos)
    ascii = domain_to_ascii(percent_decode(input));
  else
    ascii = domain_to_ascii(input);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    serialize_ipv4(*address, out);
    return HostKind::Ipv4;
  }
  out.append(*ascii);
  return HostKind::Domain;
}

}  // namespace pellanova::url::detail
