# Man pages are written in scdoc, readable in the tree, and built by every build: the packages
# ship them.
find_program(NODRIX_SCDOC scdoc)
if(NOT NODRIX_SCDOC)
  message(FATAL_ERROR "scdoc is needed to build the man pages: apt install scdoc "
                      "(scripts/install-deps.sh --run installs it)")
endif()
include(GNUInstallDirs)

# nodrix_man_page(<name>.<section>.scd): builds <build>/man/<name>.<section> and installs it.
function(nodrix_man_page source)
  string(REGEX REPLACE "\\.scd$" "" page ${source})
  string(REGEX REPLACE "^.*\\." "" section ${page})
  set(out ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${NODRIX_SCDOC} ${CMAKE_CURRENT_SOURCE_DIR}/${source}
            ${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
