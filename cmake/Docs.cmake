# The API reference from the public headers' comments, with Doxygen:
#   cmake --workflow --preset docs   writes build/docs/api/html/index.html
# Any warning fails, an undocumented public member included.
find_package(Doxygen REQUIRED)
set(VANTRA_DOCS_OUTPUT "${PROJECT_BINARY_DIR}/api")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${PROJECT_BINARY_DIR}/Doxyfile" @ONLY)
add_custom_target(docs ALL
  COMMAND Doxygen::doxygen "${PROJECT_BINARY_DIR}/Doxyfile"
  COMMENT "API reference in ${VANTRA_DOCS_OUTPUT}/html"
  VERBATIM)
