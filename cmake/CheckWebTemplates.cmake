# Checks the page templates of a web folder before they are served, since the renderer only
# finds a mistake when a browser asks for the page:
#  - every text id of <nsp:getResource value="..."/> is a row of the language table;
#  - every <input ...> ends in "/>" (the renderer needs it) and has no attribute without a
#    value (the renderer drops those: write required="required").
# cmake -DWEB_DIR=<folder> -DRESOURCES=<resources.tsv> [-DSTAMP=<file>] -P CheckWebTemplates.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${RESOURCES}" rows REGEX "^[^#\t][^\t]*\t")
set(known_ids "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "\t.*" "" id "${row}")
  string(TOLOWER "${id}" id)
  list(APPEND known_ids "${id}")
endforeach()

set(problems "")
file(GLOB_RECURSE templates RELATIVE "${WEB_DIR}" "${WEB_DIR}/*.html" "${WEB_DIR}/*.htm"
     "${WEB_DIR}/*.js")
list(FILTER templates EXCLUDE REGEX "^(node_modules|testdata)/")
foreach(name IN LISTS templates)
  file(READ "${WEB_DIR}/${name}" text)
  string(REGEX MATCHALL "<nsp:getResource [^>]*value=\"[^\"]*\"" references "${text}")
  foreach(reference IN LISTS references)
    string(REGEX REPLACE ".*value=\"([^\"]*)\"" "\\1" id "${reference}")
    string(TOLOWER "${id}" lower)
    if(NOT lower IN_LIST known_ids)
      string(APPEND problems "${name}: text id \"${id}\" is not in ${RESOURCES}\n")
    endif()
  endforeach()
  string(REGEX MATCHALL "<input[^>]*>" inputs "${text}")
  foreach(input IN LISTS inputs)
    if(NOT input MATCHES "/>$")
      string(APPEND problems "${name}: ${input} must end in \"/>\"\n")
    endif()
    # What is left after removing the name="value" pairs must be the tag's own name.
    string(REGEX REPLACE "[A-Za-z:_-]+=\"[^\"]*\"" "" bare "${input}")
    string(REGEX REPLACE "^<input|/?>$|[ \t\r\n]" "" bare "${bare}")
    if(NOT bare STREQUAL "")
      string(APPEND problems "${name}: ${input} has an attribute without a value (${bare})\n")
    endif()
  endforeach()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "Web page templates:\n${problems}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
