# Cases of cmake/AssembleWebPage.cmake on the pages of web/testdata/assemble: one page
# assembled and compared with what it must give, and the mistakes that must fail the build
# with a message naming them.
# cmake -DCASES=<web/testdata/assemble> -DRESOURCES=<resources.tsv> -DWORK=<folder>
#       -P AssembleWebPage_test.cmake
cmake_minimum_required(VERSION 3.25)

set(script ${CMAKE_CURRENT_LIST_DIR}/AssembleWebPage.cmake)
set(failures "")

# assemble(PAGE RESULT MESSAGE): runs the script on one page in Spanish, as a help page.
function(assemble page result_variable message_variable)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CASES}/${page} -DOUTPUT=${WORK}/${page}
            -DPARTS=${CASES}/parts -DRESOURCES=${RESOURCES} -DLANG=es -DSELF=/help/a.htm
            -Dversion=9.9 -P ${script}
    RESULT_VARIABLE result ERROR_VARIABLE message)
  set(${result_variable} "${result}" PARENT_SCOPE)
  # CMake wraps long messages: compare them as one line.
  string(REGEX REPLACE "[ \n]+" " " message "${message}")
  set(${message_variable} "${message}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
assemble(page.htm result message)
if(NOT result EQUAL 0)
  string(APPEND failures "page.htm failed: ${message}\n")
else()
  file(READ ${WORK}/page.htm actual)
  file(READ ${CASES}/expected-es.htm expected)
  if(NOT actual STREQUAL expected)
    string(APPEND failures "page.htm gave\n${actual}instead of\n${expected}")
  endif()
endif()

# page|what the message must say
set(mistakes
    "missing-part.htm|the part \".*missing.html\" does not exist"
    "unknown-text.htm|text id \"w.no.such.text\" is not in"
    "unknown-placeholder.htm|nothing is given for @nothing@"
    "endless.htm|parts include each other without end")
foreach(mistake IN LISTS mistakes)
  string(REPLACE "|" ";" fields "${mistake}")
  list(GET fields 0 page)
  list(GET fields 1 expected_message)
  assemble(${page} result message)
  if(result EQUAL 0)
    string(APPEND failures "${page} was assembled, but must fail\n")
  elseif(NOT message MATCHES "${page}: ${expected_message}")
    string(APPEND failures "${page} failed with\n${message}instead of \"${expected_message}\"\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "assembled as expected, and every mistake named")
