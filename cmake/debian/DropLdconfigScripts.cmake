# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS). Its
# Debian generator gives every package with a shared library below /usr/lib a
# postinst and a postrm that call ldconfig; the runtime packages' triggers
# file (activate-noawait ldconfig) has dpkg run it instead, once for all the
# packages of a transaction, as Debian's own libraries do. This takes those
# two scripts out again, and fails on any other script.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.unpacked")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${work}" COMMAND_ERROR_IS_FATAL ANY)
  set(dropped FALSE)
  foreach(script IN ITEMS postinst postrm)
    set(file "${work}/DEBIAN/${script}")
    if(EXISTS "${file}")
      file(STRINGS "${file}" lines)
      list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|\tldconfig|fi|)$")
      if(lines)
        message(FATAL_ERROR "${package}: ${script} does more than call ldconfig: ${lines}")
      endif()
      file(REMOVE "${file}")
      set(dropped TRUE)
    endif()
  endforeach()
  if(dropped)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${work}" "${package}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
