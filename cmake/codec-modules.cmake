# The codecs built as modules (src/platform/codecs/<name>/), loaded by the viewer when a file first
# needs one: <build>/lib/tavrel/tavrel-<name>.so, installed to <prefix>/lib/tavrel. Every
# executable of a build sits one folder below its root (bin/, tests/, tools/, bench/), so all
# find them in ../lib/tavrel. A module carries its own copy of the codec helpers it calls and
# exports nothing but its entry.

set(TAVREL_MODULE_DIR ${CMAKE_BINARY_DIR}/lib/tavrel)

add_library(tavrel_module_support STATIC
  ${CMAKE_SOURCE_DIR}/src/platform/codecs/pixels.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/codecs/row_delivery.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/codecs/exif_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/posix/huge_page_buffer.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/codecs/isobmff_boxes.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/codecs/heif_colour.cpp)
target_include_directories(tavrel_module_support PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tavrel_module_support PRIVATE ${TAVREL_WARNINGS})
set_target_properties(tavrel_module_support PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# tavrel_<name>_codec: the module's objects, which tests of its parts link directly;
# tavrel_<name>_module: the module itself. Libraries to link follow the name.
function(tavrel_codec_module name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/codecs/${name}/*.cpp)
  add_library(tavrel_${name}_codec OBJECT ${sources})
  target_include_directories(tavrel_${name}_codec PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tavrel_${name}_codec PRIVATE ${TAVREL_WARNINGS})
  set_target_properties(tavrel_${name}_codec PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(tavrel_${name}_codec PUBLIC tavrel_module_support ${ARGN})

  add_library(tavrel_${name}_module MODULE)
  target_link_libraries(tavrel_${name}_module PRIVATE tavrel_${name}_codec)
  if(NOT TAVREL_FUZZ)  # the fuzzer's runtime is in the executable
    target_link_options(tavrel_${name}_module PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(tavrel_${name}_module PROPERTIES PREFIX "" OUTPUT_NAME tavrel-${name}
                        LIBRARY_OUTPUT_DIRECTORY ${TAVREL_MODULE_DIR})
  install(TARGETS tavrel_${name}_module LIBRARY DESTINATION lib/tavrel)
  # Whatever links the codec table can open these files.
  add_dependencies(tavrel_codecs tavrel_${name}_module)
endfunction()

tavrel_codec_module(heif PkgConfig::HEIF)
tavrel_codec_module(tiff PkgConfig::TIFF)
tavrel_codec_module(webp PkgConfig::WEBP)
tavrel_codec_module(jxl PkgConfig::JXL)

# A module of another platform library: tavrel-<name>.so from src/<dir>/*.cpp, opened by the
# library `user` through posix/module_file.h. Libraries to link follow.
function(tavrel_platform_module name dir user)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  add_library(tavrel_${name}_module MODULE ${sources})
  target_include_directories(tavrel_${name}_module PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tavrel_${name}_module PRIVATE ${TAVREL_WARNINGS})
  target_link_libraries(tavrel_${name}_module PRIVATE ${ARGN})
  if(NOT TAVREL_FUZZ)
    target_link_options(tavrel_${name}_module PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(tavrel_${name}_module PROPERTIES PREFIX "" OUTPUT_NAME tavrel-${name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        LIBRARY_OUTPUT_DIRECTORY ${TAVREL_MODULE_DIR})
  install(TARGETS tavrel_${name}_module LIBRARY DESTINATION lib/tavrel)
  add_dependencies(${user} tavrel_${name}_module)
endfunction()
