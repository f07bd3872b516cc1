# The Windows build (MinGW-w64): the libraries the portable core uses, as they exist there.
# - nlohmann-json and standalone Asio are header-only: their Debian headers are used as they are, through a
#   folder of links in the build tree (putting /usr/include itself on the path would hide MinGW's C headers).
# - ICU: Windows' own icu.dll, resolved at run time (support/os/win32/icu_runtime.cpp); Debian's ICU headers
#   declare its C API under plain names with U_DISABLE_RENAMING.
# - Brotli: not part of the Windows build (the asset table is empty); see DESIGN.md.
# - GoogleTest: built from Debian's sources (/usr/src/googletest) for the unit tests.
# On a Windows host (MSYS2's MinGW-w64) the same headers are in the toolchain's own include folder.
add_library(pellanova_host_headers INTERFACE)
if(NOT CMAKE_HOST_WIN32)
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(entry nlohmann asio asio.hpp unicode)
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing: run tools/deps build")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${host_headers}/${entry} SYMBOLIC)
  endforeach()
  target_include_directories(pellanova_host_headers SYSTEM INTERFACE ${host_headers})
endif()
# Windows 10 is the oldest system the program runs on; Asio wants to know.
target_compile_definitions(pellanova_host_headers INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX
                                                            U_DISABLE_RENAMING=1 U_EXPORT=)
add_library(nlohmann_json::nlohmann_json ALIAS pellanova_host_headers)
set(ASIO_INCLUDE_DIR "")

# What the portable core links on Windows besides its own code: the system's random source (bcrypt) and
# the sockets library that Asio's headers reference. The support layer's system side is support/os/win32
# (the ICU forwarder, the absent Brotli decoder, random bytes and threads), chosen in CMakeLists.txt.
set(PELLANOVA_SUPPORT_SYSTEM_LIBS pellanova_host_headers bcrypt ws2_32 mswsock)

# Every program is linked whole: the C++ runtime, libgcc and winpthread are static, so an executable
# imports only DLLs that every Windows 10 has.
add_link_options(-static -static-libgcc -static-libstdc++)

if(PELLANOVA_TESTS AND CMAKE_HOST_WIN32)
  find_package(GTest REQUIRED)
elseif(PELLANOVA_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
