# Shared build settings of every target of the project.
function(pellanova_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(PELLANOVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Reproducible outputs (the package builds and tools/release): no build or source folder in any object
# (file names of source locations, debug information), so two builds of one commit in different folders
# give the same bytes. Off in the everyday builds, whose compiler cache it would otherwise start anew.
# The compiler takes the last map that matches a path; the build folder's map has no closing slash, so
# that it matches the compilation's folder too (named without one), which becomes ".".
if(PELLANOVA_REPRODUCIBLE)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
endif()

if(PELLANOVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
# Asio's task pool uses a standalone fence that ThreadSanitizer does not model; gcc warns of it in every
# file that posts to the pool. Its reports are read as usual (none so far comes from that fence).
if(PELLANOVA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()
# Fuzzing (clang): every object carries libFuzzer's coverage counters; only the fuzz targets link its main.
if(PELLANOVA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
# Clang before 19 implements what libstdc++'s <expected> needs (conditionally trivial special members) but
# still reports __cpp_concepts as 201907, which hides std::expected; state the level it does support.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts;-D__cpp_concepts=202002L;-Wno-builtin-macro-redefined>")
endif()

# Headers are seen through the layers, not through the source tree. Each layer has a folder in the
# build tree holding links to its own headers (kept at their source paths, "support/json.hpp"), public
# for its dependents or private to itself; a target's include path is the public folders of the layers
# it links, so a header of a layer it does not depend on, or a backend's private header, is not found.

# pellanova_header_tree(<target> <folders...> [PRIVATE_HEADERS <file names...>])
# Links the headers of the folders into the target's public (or, for the named files, private) folder
# and adds those folders to the target's include path.
function(pellanova_header_tree target)
  cmake_parse_arguments(ARG "" "" "PRIVATE_HEADERS" ${ARGN})
  set(tree ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${tree})  # made anew at each configure: a header removed or made private goes
  foreach(folder IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.hpp)
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      set(scope public)
      if(name IN_LIST ARG_PRIVATE_HEADERS)
        set(scope private)
      endif()
      file(MAKE_DIRECTORY ${tree}/${scope}/${folder})
      file(CREATE_LINK ${header} ${tree}/${scope}/${folder}/${name} SYMBOLIC COPY_ON_ERROR)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${tree}/public ${tree}/private)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${tree}/public)
  else()
    target_include_directories(${target} PUBLIC ${tree}/public PRIVATE ${tree}/private)
  endif()
endfunction()

# pellanova_test_includes(<target>): the test, benchmark and fuzzing helpers ("tests/fixture/...",
# "benchmarks/...", "fuzz/...") for a test, benchmark or fuzz program.
function(pellanova_test_includes target)
  set(tree ${PROJECT_BINARY_DIR}/layers/testing)
  if(NOT EXISTS ${tree}/tests)
    file(MAKE_DIRECTORY ${tree})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tests ${tree}/tests SYMBOLIC COPY_ON_ERROR)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/benchmarks ${tree}/benchmarks SYMBOLIC COPY_ON_ERROR)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/fuzz ${tree}/fuzz SYMBOLIC COPY_ON_ERROR)
  endif()
  target_include_directories(${target} PRIVATE ${tree})
endfunction()

# pellanova_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; every test case becomes a CTest test labelled `unit` by default. A cross
# build runs each executable as one CTest test through the emulator (Wine): one start per program.
function(pellanova_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  pellanova_target_defaults(${name})
  pellanova_test_includes(${name})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# pellanova_layer(<target> <folders...> [LIBS <targets...>] [PRIVATE_LIBS <targets...>]
#                 [PRIVATE_HEADERS <file names...>] [EXCLUDE <files...>] [EXTRA <files...>])
# A static library of every .cpp file in the given folders (globbed, so adding a file needs no CMake
# edit), less EXCLUDE (file names or full paths) and with EXTRA (a platform's stand-ins), with its
# headers as above. With no source file yet it is an interface library, so dependents link either way.
function(pellanova_layer target)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;PRIVATE_HEADERS;EXCLUDE;EXTRA" ${ARGN})
  set(sources "")
  foreach(folder IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS found)
      get_filename_component(name ${source} NAME)
      if(NOT name IN_LIST ARG_EXCLUDE AND NOT source IN_LIST ARG_EXCLUDE)
        list(APPEND sources ${source})
      endif()
    endforeach()
  endforeach()
  list(APPEND sources ${ARG_EXTRA})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    pellanova_target_defaults(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
  pellanova_header_tree(${target} ${ARG_UNPARSED_ARGUMENTS} PRIVATE_HEADERS ${ARG_PRIVATE_HEADERS})
endfunction()
