# The shipped catalogues go beside both programs, where LoadLanguage looks
# for them. The copy is redone whenever a file of languages/ changes; files
# removed there disappear from the copies too.
set(_languages_source ${PROJECT_SOURCE_DIR}/languages)
set(_languages_stamp ${PROJECT_BINARY_DIR}/languages.stamp)
file(GLOB _languages_files CONFIGURE_DEPENDS ${_languages_source}/*)
set(_languages_commands)
foreach(_program_dir boardtool chipprogrammer)
  set(_dir ${PROJECT_BINARY_DIR}/${_program_dir}/languages)
  list(APPEND _languages_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_languages_source} ${_dir})
endforeach()
add_custom_command(
  OUTPUT ${_languages_stamp}
  ${_languages_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${_languages_stamp}
  DEPENDS ${_languages_files}
  COMMENT "Copying the catalogues beside tessaro and varnholt"
  VERBATIM)
add_custom_target(korvalis_languages ALL DEPENDS ${_languages_stamp})
add_dependencies(tessaro korvalis_languages)
add_dependencies(varnholt korvalis_languages)
