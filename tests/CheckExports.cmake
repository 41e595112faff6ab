# Fails when LIBRARY defines a dynamic symbol outside the public classes.
execute_process(
  COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  COMMAND c++filt
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(public "^(Morvek::Vantra::Hardware::IPMath::|Morvek::Vantra::Hardware::IPUtilities::|Morvek::Vantra::NPR::NPRIP::)")
string(REPLACE "\n" ";" lines "${symbols}")
set(count 0)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the name may hold spaces.
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(NOT name MATCHES "${public}")
    list(APPEND foreign "${name}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()

if(foreign)
  list(JOIN foreign "\n  " foreign)
  message(FATAL_ERROR "${LIBRARY} exports symbols outside its public classes:\n  ${foreign}")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing at all")
endif()
message(STATUS "${LIBRARY}: ${count} public symbols, nothing else")
