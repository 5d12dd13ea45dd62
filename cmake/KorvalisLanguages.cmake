# The shipped catalogues go beside both programs, where LoadLanguage looks
# for them.
korvalis_copy_folder(korvalis_languages
  SOURCE ${PROJECT_SOURCE_DIR}/languages
  DESTINATIONS ${PROJECT_BINARY_DIR}/boardtool/languages ${PROJECT_BINARY_DIR}/chipprogrammer/languages
  COMMENT "Copying the catalogues beside tessaro and varnholt")
add_dependencies(tessaro korvalis_languages)
add_dependencies(varnholt korvalis_languages)
