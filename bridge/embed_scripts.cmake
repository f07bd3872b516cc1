# Writes HEADER and SOURCE: one accessor per file in SCRIPTS, pellanova::scripts::<name>() giving the text
# of bridge/scripts/<name>.js, so a script is named in C++ by a function the compiler checks.
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
set(declarations "")
set(definitions "")
foreach(file IN LISTS SCRIPTS)
  get_filename_component(name ${file} NAME_WE)
  if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${file}: a script's name must be a C++ name (lower case, digits, underscores)")
  endif()
  file(READ ${file} text)
  string(FIND "${text}" ")pellanova_js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw string delimiter")
  endif()
  string(APPEND declarations "std::string_view ${name}();\n")
  string(APPEND definitions "std::string_view ${name}() {\n  return R\"pellanova_js(${text})pellanova_js\";\n}\n\n")
endforeach()

# An edited script recompiles only the source.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/WriteIfChanged.cmake)

write_if_changed(${HEADER}
"// Generated from bridge/scripts/*.js by bridge/embed_scripts.cmake. Do not edit.
// The page scripts, embedded at build time: scripts::NAME() is the text of bridge/scripts/NAME.js.
#pragma once
#include <string_view>

namespace pellanova::scripts {

${declarations}
}  // namespace pellanova::scripts
")
write_if_changed(${SOURCE}
"// Generated from bridge/scripts/*.js by bridge/embed_scripts.cmake. Do not edit.
#include \"bridge/embedded_scripts.hpp\"

namespace pellanova::scripts {

${definitions}}  // namespace pellanova::scripts
")
