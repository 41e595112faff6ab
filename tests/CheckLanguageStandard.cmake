# Fails unless each public header, compiled on its own as C++17, stops with
# its library's one message that C++20 is needed, and nothing else:
#   cmake -DCXX=<compiler> -DINCLUDES=<dir;dir...> -DHEADERS=<lib/Header.h;...>
#         -DWORK_DIR=<dir> -P CheckLanguageStandard.cmake
set(flags)
foreach(directory IN LISTS INCLUDES)
  list(APPEND flags "-I${directory}")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(header IN LISTS HEADERS)
  string(REGEX MATCH "^[a-z]+" library "${header}")
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(source "${WORK_DIR}/${name}.cpp")
  file(WRITE "${source}" "#include <${header}>\n")
  execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only ${flags} "${source}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX MATCHALL "error:[^\n]*" errors "${output}")
  list(LENGTH errors count)
  if(status EQUAL 0 OR NOT count EQUAL 1
      OR NOT errors MATCHES "${library} needs C\\+\\+20 or later \\(-std=c\\+\\+20\\)")
    message(FATAL_ERROR "<${header}> under -std=c++17 must stop with one error, that "
      "${library} needs C++20; the compiler said:\n${output}")
  endif()
endforeach()
message(STATUS "every header stops a C++17 build with its one message")
