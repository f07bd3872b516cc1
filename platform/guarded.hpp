#pragma once
// For backends: runs the portable side of a callback from the system's C code (a GLib signal handler, a
// window procedure). Nothing may unwind through the system's frames: an exception that reaches here (a
// programming error) ends with one line on standard error instead of the process.
#include <cstdio>
#include <exception>

namespace pellanova::platform {

template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uncaught exception in %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "uncaught exception in %s\n", where);
  }
}

}  // namespace pellanova::platform
