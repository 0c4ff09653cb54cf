# Installation and packaging. `cmake --install <build> --prefix P` gives a relocatable tree:
#   P/bin/lumen-progress                      the shell command
#   P/bin/lumen-startup -> ../lib/lumen/lumen-startup
#   P/bin/lumen-preview -> ../lib/lumen/lumen-preview   renders a frame to PNG with the same fonts
#   P/lib/lumen/lumen-startup                 the window, run path $ORIGIN
#   P/lib/lumen/resources/NotoSans-*.ttf      its fonts (found beside the resolved executable)
#   P/lib/lumen/libSDL3.so*                   only when SDL3 did not come from a system directory
#   P/include/lumen/{ui,launcher}/            public headers
#   P/lib/liblumen_{ui,stb,launcher}.a        static libraries
#   P/lib/cmake/Lumen/                        find_package(Lumen): lumen::ui, lumen::launcher, lumen::startup
#   P/lib/pkgconfig/lumen-{ui,launcher}.pc    for other build systems
# Nothing in the tree names P: every path inside it is relative, so it can be moved after install.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The window is a private program of the package; bin/ only holds a link to it.
set(LUMEN_INSTALL_WINDOW_DIR lib/lumen)
set(LUMEN_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumen)
set(LUMEN_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- the window and its companions ---------------------------------------------------------------

# $ORIGIN: a bundled libSDL3 is found beside the executable wherever the tree is moved. The loader
# takes $ORIGIN from the resolved executable, so starting it through bin/lumen-startup works too.
set_target_properties(lumen-startup PROPERTIES INSTALL_RPATH "\$ORIGIN" EXPORT_NAME startup)
install(TARGETS lumen-startup EXPORT LumenTargets RUNTIME DESTINATION ${LUMEN_INSTALL_WINDOW_DIR})
# Its screen-reader service, which it loads from beside itself.
install(TARGETS lumen-startup-accessibility LIBRARY DESTINATION ${LUMEN_INSTALL_WINDOW_DIR})
install(FILES ${LUMEN_FONT_REGULAR} ${LUMEN_FONT_BOLD} ${PROJECT_SOURCE_DIR}/startup/resources/Compose
  DESTINATION ${LUMEN_INSTALL_WINDOW_DIR}/resources)
# The preview tool reads the same resources, so it lives beside the window too.
install(TARGETS lumen-preview RUNTIME DESTINATION ${LUMEN_INSTALL_WINDOW_DIR})
foreach(_lumen_program lumen-startup lumen-preview)
  install(CODE "
    set(_lumen_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_lumen_bin}\")
    file(REMOVE \"\${_lumen_bin}/${_lumen_program}\")
    message(STATUS \"Installing: \${_lumen_bin}/${_lumen_program} -> ../${LUMEN_INSTALL_WINDOW_DIR}/${_lumen_program}\")
    file(CREATE_LINK \"../${LUMEN_INSTALL_WINDOW_DIR}/${_lumen_program}\" \"\${_lumen_bin}/${_lumen_program}\" SYMBOLIC)
  ")
endforeach()

# SDL3 built into the per-user cache (Debian 12 has no package for it; Debian 13's is not built with
# our options) is not there on the machine the tree moves to, so it travels along. One from a
# system directory stays a system dependency.
set(LUMEN_BUNDLE_SDL3 AUTO CACHE STRING "Install SDL3's library beside the window: AUTO, ON or OFF")
set_property(CACHE LUMEN_BUNDLE_SDL3 PROPERTY STRINGS AUTO ON OFF)
set(_lumen_bundle_sdl3 ${LUMEN_BUNDLE_SDL3})
if(_lumen_bundle_sdl3 STREQUAL "AUTO")
  set(_lumen_bundle_sdl3 OFF)
  foreach(_lumen_property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
                          IMPORTED_LOCATION_DEBUG IMPORTED_LOCATION_MINSIZEREL IMPORTED_LOCATION_NOCONFIG)
    get_target_property(_lumen_sdl_location SDL3::SDL3-shared ${_lumen_property})
    if(_lumen_sdl_location)
      if(NOT _lumen_sdl_location MATCHES "^/(usr/|lib/|lib64/|lib32/)")
        set(_lumen_bundle_sdl3 ON)
      endif()
      break()
    endif()
  endforeach()
endif()
if(_lumen_bundle_sdl3)
  # The real file plus its soname link, which is the name the window asks the loader for.
  install(IMPORTED_RUNTIME_ARTIFACTS SDL3::SDL3-shared LIBRARY DESTINATION ${LUMEN_INSTALL_WINDOW_DIR})
endif()

install(TARGETS lumen-progress RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- libraries, headers, packages ------------------------------------------------------------------

# lumen::ui and lumen::stb say in ui/CMakeLists.txt how they are exported.
install(TARGETS lumen_ui lumen_stb lumen_launcher EXPORT LumenTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ui/include/ ${PROJECT_SOURCE_DIR}/launcher/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")

install(EXPORT LumenTargets NAMESPACE lumen:: DESTINATION ${LUMEN_INSTALL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LumenConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LumenConfig.cmake
  INSTALL_DESTINATION ${LUMEN_INSTALL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LumenConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LumenConfig.cmake ${PROJECT_BINARY_DIR}/LumenConfigVersion.cmake
  DESTINATION ${LUMEN_INSTALL_CMAKE_DIR})

# pkg-config files find the prefix from their own place (${pcfiledir}), so they move with the tree.
file(RELATIVE_PATH LUMEN_PC_PREFIX_FROM_PCFILEDIR
  /lumen-prefix/${LUMEN_INSTALL_PKGCONFIG_DIR} /lumen-prefix)
string(REGEX REPLACE "/$" "" LUMEN_PC_PREFIX_FROM_PCFILEDIR "${LUMEN_PC_PREFIX_FROM_PCFILEDIR}")
foreach(_lumen_pc lumen-ui lumen-launcher)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_lumen_pc}.pc.in ${PROJECT_BINARY_DIR}/${_lumen_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_lumen_pc}.pc DESTINATION ${LUMEN_INSTALL_PKGCONFIG_DIR})
endforeach()
