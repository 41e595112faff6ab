# The API reference from the public headers' comments, with Doxygen:
#   cmake --workflow --preset docs   writes build/docs/api/html/index.html
# Any warning fails, an undocumented public member included.
find_package(Doxygen REQUIRED)
# Each library's version is its project's, set in its own directory: read it
# from the target, for the pages' title.
foreach(library IN ITEMS hwmath cancelmath)
  get_target_property(${library}_VERSION ${library} VERSION)
endforeach()
set(VANTRA_DOCS_OUTPUT "${PROJECT_BINARY_DIR}/api")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${PROJECT_BINARY_DIR}/Doxyfile" @ONLY)
add_custom_target(docs ALL
  COMMAND Doxygen::doxygen "${PROJECT_BINARY_DIR}/Doxyfile"
  COMMENT "API reference in ${VANTRA_DOCS_OUTPUT}/html"
  VERBATIM)
