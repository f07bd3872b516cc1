# Shared build settings of every target of the project.
function(pellanova_target_defaults target)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(PELLANOVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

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
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# pellanova_layer(<target> <folders...> [LIBS <targets...>] [EXCLUDE <files...>] [EXTRA <files...>])
# A static library of every .cpp file in the given folders (globbed, so adding a file needs no CMake
# edit), less EXCLUDE and with EXTRA (a platform's stand-ins). With no source file yet it is an interface
# library, so dependents link either way.
function(pellanova_layer target)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE;EXTRA" ${ARGN})
  set(sources "")
  foreach(folder IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  list(APPEND sources ${ARG_EXTRA})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    pellanova_target_defaults(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
