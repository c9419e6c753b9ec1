# SPDX-License-Identifier: BSD-2-Clause
# The Python module's install rules and its Debian package, python3-chromdn:
# the module and its type stubs, in the interpreter's platform
# site-packages under the prefix (for /usr, Debian's own folder for packaged
# modules, /usr/lib/python3/dist-packages), or in CHROMDN_PYTHON_DIR.
if(NOT TARGET chromdn_python)
  return()
endif()
get_target_property(python chromdn_python CHROMDN_INTERPRETER)

set(CHROMDN_PYTHON_DIR "" CACHE PATH
    "Where cmake --install puts the Python module, under the prefix or absolute (empty: the interpreter's platform site-packages under the prefix)")
set(python_dir ${CHROMDN_PYTHON_DIR})
if(NOT python_dir)
  execute_process(
    COMMAND ${python} -c [=[
import os, sys, sysconfig
prefix = os.path.normpath(sys.argv[1])
paths = []
if prefix == "/usr" and "deb_system" in sysconfig.get_scheme_names():
    paths.append(sysconfig.get_path("platlib", "deb_system"))
paths.append(sysconfig.get_path("platlib"))
paths.append(sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix}))
print(next(r for r in (os.path.relpath(p, prefix) for p in paths) if not r.startswith(os.pardir)), end="")
]=] ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE python_dir RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${python} could not name its site-packages under ${CMAKE_INSTALL_PREFIX}: set CHROMDN_PYTHON_DIR")
  endif()
endif()
message(STATUS "The Python module installs into ${python_dir} (under ${CMAKE_INSTALL_PREFIX} unless absolute)")
install(TARGETS chromdn_python LIBRARY DESTINATION ${python_dir} COMPONENT python)
install(FILES ${PROJECT_SOURCE_DIR}/python/chromdn.pyi DESTINATION ${python_dir} COMPONENT python)

# The package depends on the interpreter's version (the module's file name
# is for it alone) and on numpy's C interface, whose table the module calls
# through; the C libraries it links come from dpkg-shlibdeps.
execute_process(
  COMMAND ${python} -c [=[
import sys
d = "python3 (>= %d.%d~), python3 (<< %d.%d), python3-numpy" % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1))
try:
    import numpy.core._multiarray_umath as m
    d += ", python3-numpy-abi%d" % (m._get_ndarray_c_version() - 0x1000000)
except ImportError:
    pass
print(d, end="")
]=]
  OUTPUT_VARIABLE python_depends)
list(APPEND package_pairs python:python3-chromdn)
list(APPEND CPACK_COMPONENTS_ALL python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-chromdn)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${python_depends}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "exact 4:2:2 to 4:2:0 chroma decimation for Python and numpy
The chromdn module converts 4:2:2 pictures in numpy arrays, packed (UYVY,
YUY2, Y210, v210), planar (8 to 16 bits) or semi-planar (NV16, P210), to
4:2:0 (I420 and its 10, 12 and 16-bit forms, NV12, P010), and PyAV's video
frames, with chromdn's 12-tap integer filter, over the whole frame or
field by field for interlaced material, at the MPEG-2 chroma positions.
Arrays are read and written where they lie, and the GIL is released while
converting. The module carries the library's code.")
