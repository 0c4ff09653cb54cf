# Manual pages. Each command's --help text lives in tools/manual/NAME.txt; at build time
# lumen-make-manual (cmake/tools/) turns it into man/man1/NAME.1 in the build tree (installed under
# share/man/man1) and, for a command that prints it, into the header NAME_help.hpp that defines
# kUsage. The page and --help therefore say the same, word for word. A command that prints its
# help also gets tools/manual/standard_output.hpp, which writes it and reports a failed write.
#   lumen_manual_page(lumen-progress HELP_FOR lumen-progress)   # page + header for the target
#   lumen_manual_page(NAME)                                    # page only, for a command without --help
include(GNUInstallDirs)

function(lumen_manual_page name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HELP_FOR" "")
  set(source ${PROJECT_SOURCE_DIR}/tools/manual/${name}.txt)
  set(page ${PROJECT_BINARY_DIR}/man/man1/${name}.1)
  set(outputs ${page})
  set(arguments --page ${page})
  if(ARG_HELP_FOR)
    string(REPLACE "-" "_" header_name "${name}_help.hpp")
    set(header ${CMAKE_CURRENT_BINARY_DIR}/generated/${header_name})
    list(APPEND outputs ${header})
    list(APPEND arguments --header ${header})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man/man1 ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND lumen-make-manual ${source} --version ${PROJECT_VERSION} ${arguments}
    DEPENDS ${source} lumen-make-manual
    COMMENT "Writing the manual page of ${name}"
    VERBATIM)
  if(ARG_HELP_FOR)
    target_sources(${ARG_HELP_FOR} PRIVATE ${header})
    target_include_directories(${ARG_HELP_FOR} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated
      ${PROJECT_SOURCE_DIR}/tools/manual)
  else()
    add_custom_target(${name}-manual ALL DEPENDS ${page})
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
