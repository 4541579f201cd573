# The Wayland backend: lib/tavrel/tavrel-wayland.so, loaded by the viewer only when it runs on a
# Wayland compositor (platform/backend). Its protocol code is generated here by wayland-scanner
# from the installed wayland-protocols; the optional protocols are used when present.

pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-cursor xkbcommon)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(TAVREL_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${TAVREL_WAYLAND_GENERATED})
set(wayland_protocol_sources)
set(wayland_protocol_definitions)
# name: the generated files' base name; xml: the protocol's file under wayland-protocols.
function(tavrel_wayland_protocol name xml definition)
  set(source ${WAYLAND_PROTOCOLS_DIR}/${xml})
  if(NOT EXISTS ${source})
    return()
  endif()
  set(header ${TAVREL_WAYLAND_GENERATED}/${name}-client-protocol.h)
  set(code ${TAVREL_WAYLAND_GENERATED}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header} COMMAND ${WAYLAND_SCANNER} client-header ${source} ${header}
                     DEPENDS ${source})
  add_custom_command(OUTPUT ${code} COMMAND ${WAYLAND_SCANNER} private-code ${source} ${code}
                     DEPENDS ${source})
  set(wayland_protocol_sources ${wayland_protocol_sources} ${header} ${code} PARENT_SCOPE)
  if(definition)
    set(wayland_protocol_definitions ${wayland_protocol_definitions} ${definition} PARENT_SCOPE)
  endif()
endfunction()
tavrel_wayland_protocol(xdg-shell stable/xdg-shell/xdg-shell.xml "")
tavrel_wayland_protocol(viewporter stable/viewporter/viewporter.xml "")
tavrel_wayland_protocol(xdg-decoration unstable/xdg-decoration/xdg-decoration-unstable-v1.xml "")
tavrel_wayland_protocol(fractional-scale staging/fractional-scale/fractional-scale-v1.xml
                        TAVREL_WAYLAND_FRACTIONAL_SCALE)
tavrel_wayland_protocol(cursor-shape staging/cursor-shape/cursor-shape-v1.xml
                        TAVREL_WAYLAND_CURSOR_SHAPE)

file(GLOB wayland_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/wayland/*.cpp)
add_library(tavrel_wayland_module MODULE ${wayland_sources} ${wayland_protocol_sources}
            # The clipboard's PNG and file forms are the X11 backend's, free of X calls.
            ${CMAKE_SOURCE_DIR}/src/platform/x11/clipboard_formats.cpp
            ${CMAKE_SOURCE_DIR}/src/platform/x11/png_encoding.cpp
            ${CMAKE_SOURCE_DIR}/src/platform/posix/clock.cpp)
target_include_directories(tavrel_wayland_module PRIVATE ${CMAKE_SOURCE_DIR}/src
                           ${TAVREL_WAYLAND_GENERATED})
target_compile_definitions(tavrel_wayland_module PRIVATE ${wayland_protocol_definitions})
set_source_files_properties(${wayland_sources} PROPERTIES COMPILE_OPTIONS "${TAVREL_WARNINGS}")
target_link_libraries(tavrel_wayland_module PRIVATE PkgConfig::WAYLAND PkgConfig::BUILT_IN_CODECS
                      fmt::fmt Threads::Threads)
if(NOT TAVREL_FUZZ)
  target_link_options(tavrel_wayland_module PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(tavrel_wayland_module PROPERTIES PREFIX "" OUTPUT_NAME tavrel-wayland
                      CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${TAVREL_MODULE_DIR})
install(TARGETS tavrel_wayland_module LIBRARY DESTINATION lib/tavrel)

# The window seams' dispatch and the choice of backend, in the viewer beside the X11 backend.
tavrel_library(tavrel_backend platform/backend OBJECT)
target_link_libraries(tavrel_backend PUBLIC tavrel_x11 tavrel_posix)
add_dependencies(tavrel_backend tavrel_wayland_module)
