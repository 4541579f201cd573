# Hardened code for every Linux build that is not instrumented: a viewer parses untrusted files
# all day. The sanitizer and fuzzer builds check the same faults at run time instead, and
# _FORTIFY_SOURCE would replace the calls their runtimes intercept.

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# _FORTIFY_SOURCE needs the optimizer (GCC warns without it, and warnings are errors here); a
# toolchain that defines it already would clash with our level.
add_compile_options(
  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
  $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>
  -fstack-protector-strong
  -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now -Wl,--as-needed)
