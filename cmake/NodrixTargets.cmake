# Helpers that give every library, program and test of the tree the same
# compiler settings. Sources include headers by their path from the top of the
# tree, for example "foundation/runtime/Runtime.h".

# clang also checks the lock annotations of foundation/runtime/ThreadAnnotations.h.
set(NODRIX_WARNINGS -Wall -Wextra $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
if(NODRIX_WERROR)
  list(APPEND NODRIX_WARNINGS -Werror)
endif()

if(NODRIX_SANITIZE STREQUAL "address")
  # g++ 12 reports false "maybe uninitialized" warnings inside the standard
  # library (std::regex, std::function) when the sanitizers instrument it.
  set(NODRIX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                             -fno-sanitize-recover=undefined $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
elseif(NODRIX_SANITIZE STREQUAL "thread")
  set(NODRIX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NODRIX_SANITIZE STREQUAL "fuzzer")
  # Everything is instrumented for coverage; only fuzz targets link libFuzzer.
  set(NODRIX_SANITIZER_FLAGS -fsanitize=address,undefined,fuzzer-no-link
                             -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  set(NODRIX_FUZZ ON)
elseif(NOT NODRIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NODRIX_SANITIZE must be empty, address, thread or fuzzer")
endif()

function(nodrix_apply_settings target)
  target_compile_options(${target} PRIVATE ${NODRIX_WARNINGS} ${NODRIX_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${NODRIX_SANITIZER_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# nodrix_library(<name> SOURCES ... [DEPS ...]): part of the target
# production unless it only serves tests (its name ends in test_support).
function(nodrix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  nodrix_apply_settings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(NOT name MATCHES "test_support$")
    add_dependencies(production ${name})
  endif()
endfunction()

# nodrix_executable(<name> SOURCES ... [DEPS ...]): what programs, tests and
# benchmarks have in common.
function(nodrix_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  nodrix_apply_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# nodrix_program(<name> SOURCES ... [DEPS ...]): a program of the target production.
function(nodrix_program name)
  nodrix_executable(${ARGV})
  add_dependencies(production ${name})
endfunction()

# nodrix_test_needs(<target>...): programs a CTest test runs besides the
# GoogleTest executables (those are added by nodrix_test). The sanitizer trees
# build only the target test_programs, so a program missing here is missing
# from their test runs.
function(nodrix_test_needs)
  add_dependencies(test_programs ${ARGN})
endfunction()

# nodrix_test(<name> SOURCES ... [DEPS ...]): one GoogleTest executable per
# subsystem; every test case becomes its own CTest test. Nothing without
# NODRIX_TESTS.
function(nodrix_test name)
  if(NOT NODRIX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  nodrix_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  nodrix_test_needs(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()

# nodrix_fuzzer(<name> SOURCES ... [DEPS ...] [SEEDS <dir>]): a libFuzzer target,
# built only in the clang fuzzing build (NODRIX_FUZZ=ON). scripts/test.sh runs
# every program in <build>/fuzzers for a bounded time, starting from SEEDS.
function(nodrix_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;DEPS" ${ARGN})
  if(NOT NODRIX_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  nodrix_apply_settings(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  if(ARG_SEEDS)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS}
         ${CMAKE_BINARY_DIR}/fuzzers/${name}.seeds SYMBOLIC)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()

# nodrix_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark program.
function(nodrix_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  nodrix_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} benchmark::benchmark)
endfunction()

# nodrix_npm_modules(<target> <what for>): the npm packages pinned in the
# current folder's package-lock.json, installed by `npm ci` into its build
# folder when <target> (part of ALL) is built; never a browser download.
# NODRIX_NPM_MODULES names that node_modules folder for the caller.
function(nodrix_npm_modules target purpose)
  find_program(NODRIX_NPM npm REQUIRED)
  set(modules ${CMAKE_CURRENT_BINARY_DIR}/node_modules)
  add_custom_command(
    OUTPUT ${modules}/.package-lock.json
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/package.json
            ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json ${CMAKE_CURRENT_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
            ${NODRIX_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS package.json package-lock.json
    COMMENT "npm ci for ${purpose}")
  add_custom_target(${target} ALL DEPENDS ${modules}/.package-lock.json)
  set(NODRIX_NPM_MODULES ${modules} PARENT_SCOPE)
endfunction()
