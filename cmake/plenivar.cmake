# Shared build settings and helpers for every subsystem.
if(NOT EMSCRIPTEN)
  find_package(PkgConfig REQUIRED)
endif()

set(PLENIVAR_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(PLENIVAR_WERROR)
  list(APPEND PLENIVAR_WARNINGS -Werror)
endif()

set(PLENIVAR_SANITIZE_FLAGS "")
if(PLENIVAR_SANITIZE)
  set(PLENIVAR_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()

set(PLENIVAR_FUZZ_FLAGS "")
set(PLENIVAR_FUZZ_LINK_FLAGS "")
if(PLENIVAR_FUZZ)
  set(PLENIVAR_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # Everything in a fuzz build is instrumented, so every executable (tests,
  # tools) links the sanitizer runtimes; only fuzzers add libFuzzer's main.
  set(PLENIVAR_FUZZ_LINK_FLAGS -fsanitize=fuzzer-no-link,address,undefined)
endif()

# Applies warnings, include root and sanitizer flags to a target.
function(plenivar_setup target)
  target_compile_options(${target} PRIVATE ${PLENIVAR_WARNINGS} ${PLENIVAR_SANITIZE_FLAGS} ${PLENIVAR_FUZZ_FLAGS})
  target_link_options(${target} PRIVATE ${PLENIVAR_SANITIZE_FLAGS} ${PLENIVAR_FUZZ_LINK_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# plenivar_library(name SOURCES a.cpp ... LIBS dep ...)
function(plenivar_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  plenivar_setup(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# plenivar_executable(name SOURCES ... LIBS ...)
function(plenivar_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  plenivar_setup(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

if(NOT EMSCRIPTEN)
  find_package(GTest QUIET)
endif()
# plenivar_test(name SOURCES ... LIBS ... [ENV VAR=value ...])
# Tests run from the build directory; GL tests get Mesa's software rasteriser,
# and leak checks skip what the GL and window libraries keep (tests/lsan.supp).
function(plenivar_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  plenivar_setup(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;PLENIVAR_SOURCE_DIR=${PROJECT_SOURCE_DIR};PLENIVAR_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENV}")
endfunction()

# plenivar_bench(name SOURCES ... LIBS ...)
function(plenivar_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  plenivar_setup(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# plenivar_fuzzer(name SOURCES ... LIBS ...): a libFuzzer binary (clang only).
function(plenivar_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  plenivar_setup(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# Adds every direct subfolder of dir that holds a CMakeLists.txt.
function(plenivar_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
