# Writes OUTPUT: a C++ source defining pellanova::embedded_script(name) over the files in SCRIPTS.
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
set(entries "")
foreach(file IN LISTS SCRIPTS)
  get_filename_component(name ${file} NAME_WE)
  file(READ ${file} text)
  string(FIND "${text}" ")pellanova_js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw string delimiter")
  endif()
  string(APPEND entries "    {\"${name}\", R\"pellanova_js(${text})pellanova_js\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from bridge/scripts/*.js by bridge/embed_scripts.cmake. Do not edit.
#include \"bridge/embedded_scripts.hpp\"

#include <utility>

namespace pellanova {

std::string_view embedded_script(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> scripts[] = {
${entries}    {\"\", \"\"},
  };
  for (const auto& [key, text] : scripts) {
    if (key == name) return text;
  }
  return {};
}

}  // namespace pellanova
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
