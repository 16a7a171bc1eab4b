# Helpers that give every library, program and test of the tree the same
# compiler settings. Sources include headers by their path from the top of the
# tree, for example "foundation/runtime/Runtime.h".

set(NODRIX_WARNINGS -Wall -Wextra -Werror)

if(NODRIX_SANITIZE STREQUAL "address")
  set(NODRIX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                             -fno-sanitize-recover=undefined)
elseif(NODRIX_SANITIZE STREQUAL "thread")
  set(NODRIX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT NODRIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NODRIX_SANITIZE must be empty, address or thread")
endif()

function(nodrix_apply_settings target)
  target_compile_options(${target} PRIVATE ${NODRIX_WARNINGS} ${NODRIX_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${NODRIX_SANITIZER_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# nodrix_library(<name> SOURCES ... [DEPS ...])
function(nodrix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  nodrix_apply_settings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# nodrix_program(<name> SOURCES ... [DEPS ...])
function(nodrix_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  nodrix_apply_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# nodrix_test(<name> SOURCES ... [DEPS ...]): one GoogleTest executable per
# subsystem; every test case becomes its own CTest test.
function(nodrix_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  nodrix_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()
