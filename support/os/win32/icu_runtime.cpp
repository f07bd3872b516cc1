// ICU on Windows: the system's own icu.dll (Windows 10 version 1903 and later) resolved at run time, so
// the program also starts where it is absent. The portable code calls ICU's C API by its plain names
// (U_DISABLE_RENAMING); these definitions forward to the DLL. Without it, only ASCII letters and digits
// count as letters and digits (and fold case; identifiers are ASCII letters, digits and "_"), and domain
// names that need IDNA processing fail to parse (DESIGN.md).
#include <windows.h>

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include "support/unicode_data.hpp"

namespace {

struct IcuFunctions {
  decltype(&u_isUAlphabetic) is_alphabetic = nullptr;
  decltype(&u_charType) char_type = nullptr;
  decltype(&uidna_openUTS46) open_uts46 = nullptr;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii = nullptr;
  decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
  decltype(&u_foldCase) fold_case = nullptr;
};

template <class Function>
void resolve(HMODULE module, const char* name, Function& out) {
  out = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const IcuFunctions& icu_dll() {
  static const IcuFunctions functions = [] {
    IcuFunctions found;
    HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return found;
    resolve(module, "u_isUAlphabetic", found.is_alphabetic);
    resolve(module, "u_charType", found.char_type);
    resolve(module, "uidna_openUTS46", found.open_uts46);
    resolve(module, "uidna_nameToASCII_UTF8", found.name_to_ascii);
    resolve(module, "u_hasBinaryProperty", found.has_binary_property);
    resolve(module, "u_foldCase", found.fold_case);
    return found;
  }();
  return functions;
}

bool ascii_letter(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(UChar32 c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace pellanova::support {

bool unicode_data_available() {
  const IcuFunctions& found = icu_dll();
  return found.is_alphabetic && found.char_type && found.open_uts46 && found.name_to_ascii &&
         found.has_binary_property && found.fold_case;
}

}  // namespace pellanova::support

extern "C" {

UBool u_isUAlphabetic(UChar32 c) {
  if (const auto function = icu_dll().is_alphabetic) return function(c);
  return ascii_letter(c);
}

int8_t u_charType(UChar32 c) {
  if (const auto function = icu_dll().char_type) return function(c);
  if (ascii_digit(c)) return U_DECIMAL_DIGIT_NUMBER;
  if (c >= 'a' && c <= 'z') return U_LOWERCASE_LETTER;
  if (c >= 'A' && c <= 'Z') return U_UPPERCASE_LETTER;
  return U_UNASSIGNED;
}

UIDNA* uidna_openUTS46(uint32_t options, UErrorCode* error) {
  if (const auto function = icu_dll().open_uts46) return function(options, error);
  *error = U_MISSING_RESOURCE_ERROR;
  return nullptr;
}

int32_t uidna_nameToASCII_UTF8(const UIDNA* idna, const char* name, int32_t length, char* dest, int32_t capacity,
                               UIDNAInfo* info, UErrorCode* error) {
  if (const auto function = icu_dll().name_to_ascii) return function(idna, name, length, dest, capacity, info, error);
  *error = U_UNSUPPORTED_ERROR;
  return 0;
}

UBool u_hasBinaryProperty(UChar32 c, UProperty which) {
  if (const auto function = icu_dll().has_binary_property) return function(c, which);
  switch (which) {
    case UCHAR_ALPHABETIC: case UCHAR_ID_START: return ascii_letter(c);
    case UCHAR_ID_CONTINUE: return ascii_letter(c) || ascii_digit(c) || c == '_';
    default: return false;
  }
}

UChar32 u_foldCase(UChar32 c, uint32_t options) {
  if (const auto function = icu_dll().fold_case) return function(c, options);
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

}  // extern "C"
