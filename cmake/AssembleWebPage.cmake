# Assembles one page of the web folder at build time, so that pages share their frame
# instead of repeating it:
#  - <%@ include file="NAME" key="value" ... %> is replaced by the part web/parts/NAME, in
#    which @key@ stands for the value (parts may include parts);
#  - with LANG (a static page: the help), every <nsp:getResource value="ID"/> is replaced by
#    the text of ID in that language from the language table, and @h1@ by the page's first
#    <h1>; the other @name@ come from the -D settings below;
#  - with SELF, the link to the page itself is marked as the current page.
# A part, text id or @name@ that cannot be found fails the build and names the page.
# cmake -DSOURCE=<page> -DOUTPUT=<file> -DPARTS=<folder>
#       [-DLANG=en|es -DRESOURCES=<resources.tsv> -DSELF=<url> -Dother=<url> ...]
#       -P AssembleWebPage.cmake
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "${SOURCE}: ${message}")
endfunction()

# Replaces the first include directive of text, until none is left.
file(READ "${SOURCE}" text)
set(expansions 0)
while(text MATCHES "<%@ include file=\"([^\"]+)\"([^%]*)%>")
  set(directive "${CMAKE_MATCH_0}")
  set(part_file "${PARTS}/${CMAKE_MATCH_1}")
  set(attributes "${CMAKE_MATCH_2}")
  math(EXPR expansions "${expansions} + 1")
  if(expansions GREATER 50)
    fail("parts include each other without end")
  endif()
  if(NOT EXISTS "${part_file}")
    fail("the part \"${part_file}\" does not exist")
  endif()
  file(READ "${part_file}" part)
  string(REGEX MATCHALL "[a-z_]+=\"[^\"]*\"" pairs "${attributes}")
  foreach(pair IN LISTS pairs)
    string(REGEX MATCH "^([a-z_]+)=\"([^\"]*)\"$" _ "${pair}")
    string(REPLACE "@${CMAKE_MATCH_1}@" "${CMAKE_MATCH_2}" part "${part}")
  endforeach()
  string(FIND "${text}" "${directive}" at)
  string(LENGTH "${directive}" length)
  string(SUBSTRING "${text}" 0 ${at} before)
  math(EXPR after_at "${at} + ${length}")
  string(SUBSTRING "${text}" ${after_at} -1 after)
  # A directive on a line of its own leaves no empty line behind.
  string(REGEX REPLACE "^\n" "" after "${after}")
  set(text "${before}${part}${after}")
endwhile()

if(DEFINED LANG)
  file(READ "${RESOURCES}" table)
  string(REGEX MATCHALL "<nsp:getResource value=\"[^\"]*\"/>" references "${text}")
  list(REMOVE_DUPLICATES references)
  foreach(reference IN LISTS references)
    string(REGEX MATCH "value=\"([^\"]*)\"" _ "${reference}")
    set(id "${CMAKE_MATCH_1}")
    string(REPLACE "." "\\." id_pattern "${id}")
    if(NOT table MATCHES "\n${id_pattern}\t([^\t\n]*)\t([^\t\n]*)")
      fail("text id \"${id}\" is not in ${RESOURCES}")
    endif()
    if(LANG STREQUAL "es")
      set(words "${CMAKE_MATCH_2}")
    else()
      set(words "${CMAKE_MATCH_1}")
    endif()
    string(REPLACE "${reference}" "${words}" text "${text}")
  endforeach()
  if(NOT text MATCHES "<h1>([^<]*)</h1>")
    fail("a page of the help needs a heading <h1>")
  endif()
  set(h1 "${CMAKE_MATCH_1}")
  set(lang "${LANG}")
endif()

string(REGEX MATCHALL "@[a-z_0-9]+@" placeholders "${text}")
list(REMOVE_DUPLICATES placeholders)
foreach(placeholder IN LISTS placeholders)
  string(REPLACE "@" "" name "${placeholder}")
  if(NOT DEFINED ${name})
    fail("nothing is given for ${placeholder}")
  endif()
  string(REPLACE "${placeholder}" "${${name}}" text "${text}")
endforeach()

if(DEFINED SELF)
  string(REPLACE "<a href=\"${SELF}\">" "<a href=\"${SELF}\" aria-current=\"page\">" text
                 "${text}")
endif()

file(WRITE "${OUTPUT}" "${text}")
