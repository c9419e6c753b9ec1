# SPDX-License-Identifier: BSD-2-Clause
# Run by cpack once the packages are made. CPack's Debian generator gives a
# package with a shared library under /usr/lib a postinst and a postrm that
# only call ldconfig, and has no setting against it; the library's package
# runs ldconfig through its trigger instead (cmake/triggers), as Debian
# wants and lintian checks. Those two scripts are taken out again here;
# any other maintainer script stays.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}" "${tree}.full")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND dpkg-deb -e "${deb}" "${tree}/DEBIAN" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot read ${deb}")
  endif()
  set(dropped)
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      if(text MATCHES "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
        list(APPEND dropped ${script})
      endif()
    endif()
  endforeach()
  if(dropped)
    execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}.full" RESULT_VARIABLE failed)
    foreach(script IN LISTS dropped)
      file(REMOVE "${tree}.full/DEBIAN/${script}")
    endforeach()
    if(NOT failed)
      execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}.full" "${deb}"
                      OUTPUT_QUIET RESULT_VARIABLE failed)
    endif()
    if(failed)
      message(FATAL_ERROR "dpkg-deb cannot make ${deb} again without its ldconfig scripts")
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}" "${tree}.full")
endforeach()
