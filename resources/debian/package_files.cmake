# Run by CPack on the staged files before the .deb is made (CPACK_PRE_BUILD_SCRIPTS): drops the
# compilers' .comment sections from the ELF files, as Debian's own packages do, and reads their
# dependencies with dpkg-shlibdeps. CPack's own reading would add ldconfig calls to the
# maintainer scripts for any library below /usr/lib, though ours are private modules.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files)
foreach(file IN LISTS staged)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${file}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "no ELF file in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

foreach(file IN LISTS elf_files)
  execute_process(COMMAND ${CPACK_TAVREL_OBJCOPY} --remove-section=.comment "${file}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${file}")
  endif()
endforeach()

# dpkg-shlibdeps wants a debian/control beside it, outside the staged tree.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C dpkg-shlibdeps -O ${elf_files}
                WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE substvars ERROR_VARIABLE errors
                RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
