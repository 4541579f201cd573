# What the Linux and Windows builds share: one library per folder, and the portable layers with
# their real dependencies. Each build defines its platform libraries first and names them in
# TAVREL_IMAGING (imaging.h), TAVREL_COLOUR (colour.h), TAVREL_SYSTEM (system.h, collation.h) and
# TAVREL_CANVAS (canvas.h); the window backend is left to each executable.

# One library per folder; `dir` is relative to src/. STATIC unless a kind is given;
# TAVREL_EXTRA_SOURCES, when set, joins the folder's sources.
function(tavrel_library name dir)
  set(kind STATIC)
  if(ARGC GREATER 2)
    set(kind ${ARGV2})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(${name} ${kind} ${sources} ${TAVREL_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TAVREL_WARNINGS})
  target_link_libraries(${name} PUBLIC fmt::fmt Threads::Threads)
endfunction()

# app -> pipeline, view, render -> decode, folder -> the platform seams.
function(tavrel_portable_layers)
  tavrel_library(tavrel_decode decode)
  target_link_libraries(tavrel_decode PUBLIC ${TAVREL_IMAGING} ${TAVREL_COLOUR} ${TAVREL_SYSTEM})
  tavrel_library(tavrel_folder folder)
  target_link_libraries(tavrel_folder PUBLIC ${TAVREL_IMAGING} ${TAVREL_SYSTEM})
  tavrel_library(tavrel_render render)
  # decode: the area-average scaler, for drawing between half and full size.
  target_link_libraries(tavrel_render PUBLIC ${TAVREL_CANVAS} tavrel_decode)
  tavrel_library(tavrel_view view)
  target_link_libraries(tavrel_view PUBLIC tavrel_decode)
  tavrel_library(tavrel_pipeline pipeline)
  target_link_libraries(tavrel_pipeline PUBLIC tavrel_decode)
  tavrel_library(tavrel_app app)
  target_link_libraries(tavrel_app PUBLIC tavrel_pipeline tavrel_view tavrel_render tavrel_folder)
  target_compile_definitions(tavrel_app PRIVATE TAVREL_VERSION="${PROJECT_VERSION}")
endfunction()
