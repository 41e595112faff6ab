# GoogleTest built from its sources with this build's own compiler, for a
# target that has no GoogleTest installed (a cross build). It offers the same
# targets as find_package(GTest): GTest::gtest, GTest::gtest_main,
# GTest::gmock and GTest::gmock_main. Nothing of it is installed.
set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest along with this project")
add_subdirectory("${VANTRA_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest"
  EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET ${library})
    message(FATAL_ERROR "${VANTRA_GTEST_SOURCE_DIR} does not define ${library}")
  endif()
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
  # Its warnings are not ours to fix.
  set_target_properties(${library} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endforeach()
