# The headless compositors (weston, sway, mutter), the helpers they run, the frame search in their
# screenshots, the choice of libdecor's plugin and the processes they need, without GoogleTest: the
# window tests link them through lumen::test_support, the benchmarks (bench/wayland_probe.cpp) on
# their own, where tests may not be built at all.
set(LUMEN_WAYLAND_COMPOSITOR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libdecor_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_compositor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_frame_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_mutter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_sway.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wayland_weston.cpp)
if(NOT TARGET lumen_wayland_compositors)
  add_library(lumen_wayland_compositors STATIC ${LUMEN_WAYLAND_COMPOSITOR_SOURCES})
  add_library(lumen::wayland_compositors ALIAS lumen_wayland_compositors)
  target_include_directories(lumen_wayland_compositors PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(lumen_wayland_compositors PUBLIC lumen::ui Threads::Threads PRIVATE lumen_warnings)
  # libdbus: MutterCompositor types the close shortcut through mutter's remote desktop interface
  # and sets its monitor's scale through its display configuration interface. GLOBAL: this file is
  # included from tests/ and bench/, and a static library's private link reaches whoever links it,
  # in either directory.
  pkg_check_modules(LUMEN_DBUS REQUIRED IMPORTED_TARGET GLOBAL dbus-1)
  target_link_libraries(lumen_wayland_compositors PRIVATE PkgConfig::LUMEN_DBUS)
  # Where libdecor looks for its plugins unless told otherwise (its own build puts them under its
  # libdir), so that a window can be given a directory holding only one of them (libdecor_plugin.hpp).
  pkg_get_variable(LUMEN_LIBDECOR_LIBDIR libdecor-0 libdir)
  if(NOT LUMEN_LIBDECOR_LIBDIR)
    message(FATAL_ERROR "pkg-config knows no libdir of libdecor-0 (libdecor-0-dev)")
  endif()
  target_compile_definitions(lumen_wayland_compositors PRIVATE
    LUMEN_LIBDECOR_PLUGIN_DIR="${LUMEN_LIBDECOR_LIBDIR}/libdecor/plugins-1")
endif()
