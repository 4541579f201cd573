# Fills @MIME_TYPES@ of a template with what TOOL prints: cmake -DTOOL= -DIN= -DOUT= -P this.
execute_process(COMMAND ${TOOL} OUTPUT_VARIABLE MIME_TYPES RESULT_VARIABLE result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR MIME_TYPES STREQUAL "")
  message(FATAL_ERROR "${TOOL} failed: ${result}")
endif()
configure_file(${IN} ${OUT} @ONLY)
