# Installs the desktop entry built at ENTRY into DATADIR/applications. A menu starts programs
# without the user's shell PATH, so Exec and TryExec name the binary by its full path when
# BINDIR is not a folder every session searches (make install PREFIX=/opt/tavrel).
# Run by `cmake --install`, which sets CMAKE_INSTALL_PREFIX (and honours DESTDIR).
set(bindir ${BINDIR})
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
file(READ "${ENTRY}" entry)
if(NOT bindir MATCHES "^(/usr/local/bin|/usr/bin|/bin)/?$")
  set(binary "${bindir}/tavrel")
  set(argument "${binary}")
  # Exec's quoting, then the key file's own escape of the backslashes that quoting adds.
  if(binary MATCHES "[^-A-Za-z0-9/._+]")
    foreach(special [["]] [[`]] [[$]])
      string(REPLACE "${special}" "\\\\${special}" argument "${argument}")
    endforeach()
    set(argument "\"${argument}\"")
  endif()
  string(REPLACE "\nExec=tavrel " "\nExec=${argument} " entry "${entry}")
  string(REPLACE "\nTryExec=tavrel\n" "\nTryExec=${binary}\n" entry "${entry}")
endif()
set(staged "${STAGING}/tavrel.desktop")
file(WRITE "${staged}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications" TYPE FILE FILES "${staged}")
