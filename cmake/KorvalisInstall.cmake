# The installed layout: both programs in one program folder, with the
# folders they look for beside them, launchers on the PATH, and a desktop
# entry and icon for each program.
#
#   <prefix>/lib/korvalis/tessaro, varnholt
#   <prefix>/lib/korvalis/data, help, languages, progdata, tools/avrdude, Changes.txt
#   <prefix>/bin/tessaro, varnholt                 links to the programs
#   <prefix>/share/applications/korvalis-*.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/korvalis-*.svg
include(GNUInstallDirs)

set(KORVALIS_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/korvalis)

if(NOT KORVALIS_AVRDUDE)
  find_program(KORVALIS_AVRDUDE avrdude REQUIRED)
endif()

install(TARGETS tessaro varnholt RUNTIME DESTINATION ${KORVALIS_PROGRAM_DIR})

# The programs find their folders beside their own file, so the launchers
# are links: the running program resolves them to the program folder.
foreach(_program tessaro varnholt)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(CREATE_LINK \"../${KORVALIS_PROGRAM_DIR}/${_program}\" \"\${_bin}/${_program}\" SYMBOLIC)
    message(STATUS \"Installing: \${_bin}/${_program}\")")
endforeach()

# Run-time folders. "data" holds the board firmware files, which are not
# part of this project: the folder is there for them.
install(DIRECTORY DESTINATION ${KORVALIS_PROGRAM_DIR}/data)
foreach(_folder
    ${PROJECT_SOURCE_DIR}/boardtool/help
    ${PROJECT_SOURCE_DIR}/languages
    ${PROJECT_SOURCE_DIR}/chipprogrammer/progdata)
  if(EXISTS ${_folder})
    install(DIRECTORY ${_folder} DESTINATION ${KORVALIS_PROGRAM_DIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/Changes.txt DESTINATION ${KORVALIS_PROGRAM_DIR})

# varnholt starts the avrdude of its "tools" folder: a link to the system's.
install(CODE "
  set(_tools \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KORVALIS_PROGRAM_DIR}/tools\")
  file(MAKE_DIRECTORY \"\${_tools}\")
  file(CREATE_LINK \"${KORVALIS_AVRDUDE}\" \"\${_tools}/avrdude\" SYMBOLIC)
  message(STATUS \"Installing: \${_tools}/avrdude -> ${KORVALIS_AVRDUDE}\")")

foreach(_program tessaro varnholt)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/korvalis-${_program}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/korvalis-${_program}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
