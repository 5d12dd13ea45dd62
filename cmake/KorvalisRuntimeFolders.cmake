# Run-time folders that sit beside the programs in the build tree.
#
#   korvalis_copy_folder(<target> SOURCE <dir> DESTINATIONS <dir>...
#                        [PROPERTY <name>] COMMENT <text>)
#
# Makes <target> (built by default) copy SOURCE to every destination. The
# copy is redone whenever a file of SOURCE changes, and files removed there
# disappear from the copies too. PROPERTY names a property of <target> that
# holds the first destination, for tests that need the folder.
function(korvalis_copy_folder target)
  cmake_parse_arguments(ARG "" "SOURCE;PROPERTY;COMMENT" "DESTINATIONS" ${ARGN})
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  file(GLOB _files CONFIGURE_DEPENDS ${ARG_SOURCE}/*)
  set(_commands)
  foreach(_dir ${ARG_DESTINATIONS})
    list(APPEND _commands
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${_dir}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_SOURCE} ${_dir})
  endforeach()
  add_custom_command(
    OUTPUT ${_stamp}
    ${_commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    # The folder itself too: removing a file changes only its time.
    DEPENDS ${_files} ${ARG_SOURCE}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${_stamp})
  if(ARG_PROPERTY)
    list(GET ARG_DESTINATIONS 0 _first)
    set_target_properties(${target} PROPERTIES ${ARG_PROPERTY} ${_first})
  endif()
endfunction()
