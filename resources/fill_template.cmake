# Fills a template with the MIME types TOOL prints: @MIME_TYPES@ as a desktop entry lists them,
# @MEDIA_TYPES@ as AppStream <mediatype> lines. cmake -DTOOL= -DIN= -DOUT= -P this.
execute_process(COMMAND ${TOOL} OUTPUT_VARIABLE MIME_TYPES RESULT_VARIABLE result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR MIME_TYPES STREQUAL "")
  message(FATAL_ERROR "${TOOL} failed: ${result}")
endif()
set(media_lines)
foreach(type IN LISTS MIME_TYPES)
  if(NOT type STREQUAL "")
    list(APPEND media_lines "    <mediatype>${type}</mediatype>")
  endif()
endforeach()
list(JOIN media_lines "\n" MEDIA_TYPES)
configure_file(${IN} ${OUT} @ONLY)
