# Fails when the machine code of FILE (a shared library, an object or a static
# archive) holds a fused multiply-add instruction of PROCESSOR. A fused
# instruction rounds once where the source rounds twice, so its results differ
# in the last bits from those of the same code on another compiler or machine.
if(PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # FMA3 (vfmadd132sd, vfnmsub231pd, vfmaddsub...) and FMA4 (vfmaddsd).
  set(fused "vfn?m(add|sub)[0-9a-z]*")
elseif(PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  # Scalar, vector and by-element forms, widening and SVE forms included.
  set(fused "fn?madd|fn?msub|fn?mla|fn?mls|fn?mad|fn?msb|fmlal2?|fmlsl2?")
else()
  message(FATAL_ERROR "no list of fused multiply-add instructions for ${PROCESSOR}")
endif()

execute_process(
  COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${FILE}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${FILE}")
endif()

# GNU objdump writes "<address>:<tab><mnemonic><tab or space><operands>",
# llvm-objdump (CMAKE_OBJDUMP of a clang build) pads with spaces before the tab.
set(instruction "\t(${fused})[ \t\n]")
if(NOT listing MATCHES "${instruction}")
  string(REGEX MATCHALL "\n *[0-9a-f]+: *\t" instructions "${listing}")
  list(LENGTH instructions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} shows no instruction at all in ${FILE}")
  endif()
  message(STATUS "${FILE}: ${count} instructions, no fused multiply-add")
  return()
endif()

# Name each function that holds one, for the failure message.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(function "?")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
  elseif("${line}\n" MATCHES "${instruction}")
    string(STRIP "${line}" line)
    list(APPEND found "${function}: ${line}")
  endif()
endforeach()
list(JOIN found "\n  " found)
message(FATAL_ERROR "${FILE} holds fused multiply-add instructions:\n  ${found}")
