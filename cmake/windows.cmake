# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64-posix.cmake): the portable
# folders as on Linux, with platform/win32, platform/wic and platform/d2d beneath them.

# GCC 12 at -O2 reports std::vector copies of small sizes as overflows (a known false positive).
enable_language(RC)

set(TAVREL_WARNINGS -Wall -Wextra -Werror -Wno-stringop-overflow)
find_package(Threads REQUIRED)
# Randomised addresses (64-bit entropy) and no-execute data for every program of the build.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)

# {fmt} header-only from Debian's headers: the build machine's library is not a Windows one.
set(fmt_include ${CMAKE_BINARY_DIR}/fmt-include)
file(MAKE_DIRECTORY ${fmt_include})
file(CREATE_LINK /usr/include/fmt ${fmt_include}/fmt SYMBOLIC)
add_library(tavrel_fmt INTERFACE)
target_include_directories(tavrel_fmt SYSTEM INTERFACE ${fmt_include})
target_compile_definitions(tavrel_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS tavrel_fmt)

# UTF-16 Windows API everywhere; no min/max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

include(cmake/layers.cmake)

# The platform side of the seams. The system seam sits apart from the window backend (window.h,
# clipboard.h), which each executable picks: win32 for the viewer, headless for the tests; both
# are object libraries, as on Linux.
tavrel_library(tavrel_win32_system platform/win32/system)
target_link_libraries(tavrel_win32_system PUBLIC shell32 shlwapi advapi32 ole32 uuid)
# The EXIF, PNG chunk and HEIF box readers are portable: orientation, a PNG's colour chunks, a
# HEIF's colr box and the information panel's tags come from them on both platforms.
set(TAVREL_EXTRA_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/codecs/exif_reader.cpp
                         ${CMAKE_SOURCE_DIR}/src/platform/codecs/png_tags.cpp
                         ${CMAKE_SOURCE_DIR}/src/platform/codecs/isobmff_boxes.cpp
                         ${CMAKE_SOURCE_DIR}/src/platform/codecs/heif_colour.cpp
                         ${CMAKE_SOURCE_DIR}/src/platform/codecs/photo_tags.cpp)
tavrel_library(tavrel_wic platform/wic)
unset(TAVREL_EXTRA_SOURCES)
target_link_libraries(tavrel_wic PUBLIC windowscodecs ole32 oleaut32 uuid)
# Little CMS 2 from the sources of Debian's package (scripts/install-deps fetches them): Debian
# ships no mingw-w64 build of it. The same platform/lcms code converts colours on both systems.
set(TAVREL_LCMS2_SOURCE /usr/local/src/tavrel/lcms2 CACHE PATH "Sources of Little CMS 2")
if(NOT EXISTS ${TAVREL_LCMS2_SOURCE}/include/lcms2.h)
  message(FATAL_ERROR "No Little CMS 2 sources in ${TAVREL_LCMS2_SOURCE}: run scripts/install-deps")
endif()
file(GLOB lcms2_sources ${TAVREL_LCMS2_SOURCE}/src/*.c)
add_library(lcms2 STATIC ${lcms2_sources})
target_include_directories(lcms2 SYSTEM PUBLIC ${TAVREL_LCMS2_SOURCE}/include)
target_compile_options(lcms2 PRIVATE -O2 -w)
tavrel_library(tavrel_lcms platform/lcms)
target_link_libraries(tavrel_lcms PRIVATE lcms2)
tavrel_library(tavrel_d2d platform/d2d)
target_link_libraries(tavrel_d2d PUBLIC d2d1 dwrite windowscodecs ole32 uuid)
tavrel_library(tavrel_win32 platform/win32 OBJECT)
target_link_libraries(tavrel_win32 PUBLIC user32 gdi32 shell32 ole32 tavrel_win32_system)
tavrel_library(tavrel_headless platform/headless OBJECT)
target_link_libraries(tavrel_headless PUBLIC tavrel_win32_system)

# The portable layers, as on Linux.
set(TAVREL_IMAGING tavrel_wic)
set(TAVREL_COLOUR tavrel_lcms)
set(TAVREL_SYSTEM tavrel_win32_system)
set(TAVREL_CANVAS tavrel_d2d)
tavrel_portable_layers()

# Resources: the icon group is drawn by a host tool from the same code as the X11 icon.
set(make_ico ${CMAKE_BINARY_DIR}/make_ico)
set(TAVREL_ICO ${CMAKE_BINARY_DIR}/tavrel.ico)
set(TAVREL_MANIFEST ${CMAKE_SOURCE_DIR}/resources/windows/tavrel.manifest)
add_custom_command(OUTPUT ${make_ico}
  COMMAND c++ -std=c++20 -O2 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR}/src
          ${CMAKE_SOURCE_DIR}/tools/windows/make_ico.cpp ${CMAKE_SOURCE_DIR}/src/app/icon.cpp -o ${make_ico}
  DEPENDS tools/windows/make_ico.cpp src/app/icon.cpp src/app/icon.h
  COMMENT "Building the icon tool for the build machine")
add_custom_command(OUTPUT ${TAVREL_ICO} COMMAND ${make_ico} ${TAVREL_ICO} DEPENDS ${make_ico}
  COMMENT "Drawing the application icon")
configure_file(resources/windows/tavrel.rc.in ${CMAKE_BINARY_DIR}/tavrel.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/tavrel.rc PROPERTIES
  OBJECT_DEPENDS "${TAVREL_ICO};${TAVREL_MANIFEST}")

add_executable(tavrel WIN32 src/app/main.cpp ${CMAKE_BINARY_DIR}/tavrel.rc)
target_compile_options(tavrel PRIVATE ${TAVREL_WARNINGS})
target_link_libraries(tavrel PRIVATE tavrel_app tavrel_win32)

# The per-user installer (`make windows-installer`), packed by makensis. The extensions it
# registers come from the folder listing's own code, through a host tool.
set(installer_extensions_tool ${CMAKE_BINARY_DIR}/installer_extensions)
set(TAVREL_INSTALLER_EXTENSIONS ${CMAKE_BINARY_DIR}/installer_extensions.nsh)
set(TAVREL_INSTALLER ${CMAKE_BINARY_DIR}/tavrel-setup-${PROJECT_VERSION}.exe)
set(installer_script ${CMAKE_SOURCE_DIR}/resources/windows/tavrel.nsi)
set(folder_listing ${CMAKE_SOURCE_DIR}/src/folder/supported_formats.cpp
                   ${CMAKE_SOURCE_DIR}/src/folder/mime_types.cpp)
add_custom_command(OUTPUT ${installer_extensions_tool}
  COMMAND c++ -std=c++20 -O2 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR}/src
          ${CMAKE_SOURCE_DIR}/tools/windows/installer_extensions.cpp ${folder_listing}
          -o ${installer_extensions_tool}
  DEPENDS tools/windows/installer_extensions.cpp ${folder_listing} src/folder/supported_formats.h
          src/folder/mime_types.h
  COMMENT "Building the installer's extension tool for the build machine")
add_custom_command(OUTPUT ${TAVREL_INSTALLER_EXTENSIONS}
  COMMAND ${installer_extensions_tool} ${TAVREL_INSTALLER_EXTENSIONS}
  DEPENDS ${installer_extensions_tool}
  COMMENT "Listing the extensions the installer registers")
find_program(MAKENSIS makensis REQUIRED)
add_custom_command(OUTPUT ${TAVREL_INSTALLER}
  COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DEXE=$<TARGET_FILE:tavrel>
          -DICON=${TAVREL_ICO} -DEXTENSIONS=${TAVREL_INSTALLER_EXTENSIONS}
          -DOUTFILE=${TAVREL_INSTALLER} ${installer_script}
  DEPENDS tavrel ${TAVREL_ICO} ${TAVREL_INSTALLER_EXTENSIONS} ${installer_script}
  COMMENT "Packing the installer")
add_custom_target(windows_installer ALL DEPENDS ${TAVREL_INSTALLER})

if(TAVREL_TESTS)
  enable_testing()
  include(cmake/windows-tests.cmake)
endif()
