// Prints what `app|bundle_type` answers in this executable: the installer kind, or null.
#include <cstdio>

#include "plugins/app_plugin.hpp"

int main() {
  const auto kind = pellanova::bundle_type_from_marker(pellanova::bundle_marker());
  std::puts(kind ? kind->c_str() : "null");
  return 0;
}
