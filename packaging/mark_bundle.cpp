// Writes the installer kind into a packaged executable: finds the bundle marker
// `__SHELL_BUNDLE_TYPE_VAR_` + three letters in the file and overwrites the letters in place.
// Usage: pellanova_mark_bundle <file> <DEB|RPM|APP|MSI|NSS>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[2]).size() != 3) {
    std::fprintf(stderr, "usage: %s <file> <three letters>\n", argv[0]);
    return 2;
  }
  std::string bytes;
  {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr std::string_view head = "__SHELL_BUNDLE_TYPE_VAR_";
  int marked = 0;
  for (auto at = bytes.find(head); at != std::string::npos; at = bytes.find(head, at + 1)) {
    const auto letters = at + head.size();
    if (letters + 3 > bytes.size()) break;
    bytes.replace(letters, 3, argv[2]);
    ++marked;
  }
  if (marked == 0) {
    std::fprintf(stderr, "no bundle marker in %s\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
