# SPDX-License-Identifier: BSD-2-Clause
# Install rules and the Debian packages. Packages are made from a build
# configured for /usr, so that the library lands in the multiarch folder:
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr -DCHROMDN_TESTS=OFF
#   cmake --build build-deb -j && (cd build-deb && cpack -G DEB)

set(CHROMDN_PACKAGE_MAINTAINER "chromdn developers <chromdn-devel@chromdn.invalid>"
    CACHE STRING "Maintainer field of the Debian packages: name <address>")
set(CHROMDN_RELEASE_DATE "Mon, 04 Jan 2027 12:00:00 +0000")  # of this version, for the changelog

# Man pages and changelogs go in gzipped, as Debian ships them (-n: no time
# stamp, so the bytes do not depend on when they were built).
set(man_gz)
foreach(page chromdn chromdn-stream)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.1.gz
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/${page}.1 > ${PROJECT_BINARY_DIR}/${page}.1.gz
                     DEPENDS doc/${page}.1 VERBATIM)
  list(APPEND man_gz ${PROJECT_BINARY_DIR}/${page}.1.gz)
endforeach()
configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz} COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog > ${changelog_gz}
                   DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(chromdn_docs ALL DEPENDS ${man_gz} ${changelog_gz})

install(TARGETS chromdn_program chromdn_stream RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(TARGETS chromdn EXPORT chromdn-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(TARGETS chromdn_static EXPORT chromdn-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
if(TARGET gstchromdn)
  install(TARGETS gstchromdn LIBRARY DESTINATION ${gst_plugin_dir} COMPONENT gst)
endif()

include(CMakePackageConfigHelpers)
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/chromdn)
install(EXPORT chromdn-targets NAMESPACE chromdn:: DESTINATION ${cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/chromdn-config.cmake.in ${PROJECT_BINARY_DIR}/chromdn-config.cmake
                              INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/chromdn-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/chromdn-config.cmake ${PROJECT_BINARY_DIR}/chromdn-config-version.cmake
        DESTINATION ${cmake_dir} COMPONENT dev)
# chromdn.pc names the prefix it is installed under, so it is written at
# install time: `cmake --install build --prefix DIR` gives one that points
# into DIR. Each prefix has a folder of its own in the build tree for it,
# so that installs into two prefixes at once write different files.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(CHROMDN_PC_PREFIX @CHROMDN_PC_PREFIX@)  # filled in at install time
configure_file(cmake/chromdn.pc.in ${PROJECT_BINARY_DIR}/chromdn.pc.in @ONLY)
install(CODE "set(pc_template [[${PROJECT_BINARY_DIR}/chromdn.pc.in]])
set(pc_folder [[${PROJECT_BINARY_DIR}/pkgconfig]])
set(pc_libdir [[${CMAKE_INSTALL_LIBDIR}]])" COMPONENT dev)
install(CODE [[
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE CHROMDN_PC_PREFIX)
  cmake_path(ABSOLUTE_PATH pc_libdir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE pc_destination)
  string(MD5 prefix_hash "${CHROMDN_PC_PREFIX}")
  configure_file("${pc_template}" "${pc_folder}/${prefix_hash}/chromdn.pc" @ONLY)
  file(INSTALL DESTINATION "${pc_destination}/pkgconfig" TYPE FILE FILES "${pc_folder}/${prefix_hash}/chromdn.pc")
  ]] COMPONENT dev)

# Debian packages: chromdn (the programs), libchromdn<SONAME major> (the
# shared library), libchromdn-dev and, with the element, gstreamer1.0-chromdn,
# each with its copyright and changelog.
set(lib_package libchromdn${PROJECT_VERSION_MAJOR})
set(doc_copyright ${PROJECT_BINARY_DIR}/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
file(WRITE ${doc_copyright} "chromdn ${PROJECT_VERSION}\n\nFiles: *\nLicense: BSD-2-Clause\n\n${licence_text}")
set(package_pairs program:chromdn lib:${lib_package} dev:libchromdn-dev)
set(CPACK_COMPONENTS_ALL program lib dev)
if(TARGET gstchromdn)
  list(APPEND package_pairs gst:gstreamer1.0-chromdn)
  list(APPEND CPACK_COMPONENTS_ALL gst)
endif()
include(cmake/python.cmake)  # python3-chromdn, when the module is built
foreach(pair ${package_pairs})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${doc_copyright} ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME chromdn)
set(CPACK_PACKAGE_VENDOR "the chromdn developers")
set(CPACK_PACKAGE_CONTACT "${CHROMDN_PACKAGE_MAINTAINER}")
# CPack puts this summary before each package's description unless it is
# CPack's own default; so it is that, and each description's first line is
# its package's synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends computed from the binaries
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION video)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME chromdn)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "exact 4:2:2 to 4:2:0 chroma decimation for raw video
chromdn converts a numbered sequence of packed 4:2:2 frame files (bytes
Cb Y Cr Y) into one raw planar 4:2:0 stream. Luma passes through; chroma
is halved vertically by a 12-tap integer filter, over the whole frame or
field by field for interlaced material, at the MPEG-2 chroma positions.
chromdn-stream does the same in a pipe, for YUV4MPEG2 streams of 8 to 16
bits (as ffmpeg, x264 and x265 read and write them) and raw frames of
every 4:2:2 layout, packed, semi-planar or planar, into 4:2:0 of the same
depth.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${lib_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The library's package: ldconfig by a trigger, a shlibs file and a symbols
# file, all three written here rather than by CPack, whose shlibs would
# cover the plugin too (and warn that it has no SONAME) and whose ldconfig
# calls in postinst and postrm cmake/cpack-post-build.cmake takes out.
# A function added to the library takes a line in cmake/symbols, with the
# version that adds it; the tests and CI hold the file to the library's
# exports.
configure_file(cmake/shlibs ${PROJECT_BINARY_DIR}/deb/shlibs @ONLY)
configure_file(cmake/symbols ${PROJECT_BINARY_DIR}/deb/symbols @ONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/triggers ${PROJECT_BINARY_DIR}/deb/shlibs
                                           ${PROJECT_BINARY_DIR}/deb/symbols)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack-post-build.cmake)
set(CPACK_DEBIAN_LIB_DESCRIPTION "exact 4:2:2 to 4:2:0 chroma decimation library
libchromdn converts 4:2:2 pictures of 8 to 16 bits in every common
layout (packed: UYVY, YUY2, v210, Y210; semi-planar: NV16, P210; planar)
into 4:2:0 of the same depth (I420, NV12, P010, and planar at 10, 12 and
16 bits) with a 12-tap integer filter, over the whole frame or field by
field for interlaced material, at the MPEG-2 chroma positions, with
kernels chosen at run time: SSE2, AVX2, AVX-VNNI, AVX-512 and AVX-512
VNNI on x86-64, NEON on 64-bit ARM.

This package contains the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libchromdn-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${lib_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "exact 4:2:2 to 4:2:0 chroma decimation library (development files)
libchromdn converts 4:2:2 pictures of 8 to 16 bits in every common
layout (packed: UYVY, YUY2, v210, Y210; semi-planar: NV16, P210; planar)
into 4:2:0 of the same depth (I420, NV12, P010, and planar at 10, 12 and
16 bits) with a 12-tap integer filter, over the whole frame or field by
field for interlaced material, at the MPEG-2 chroma positions.

This package contains the header, the static library, the CMake package
and the pkg-config file.")

set(CPACK_DEBIAN_GST_PACKAGE_NAME gstreamer1.0-chromdn)
set(CPACK_DEBIAN_GST_PACKAGE_SECTION video)
set(CPACK_DEBIAN_GST_DESCRIPTION "GStreamer element for exact 4:2:2 to 4:2:0 chroma decimation
The chromdn element converts 4:2:2 video of 8 to 12 bits (UYVY, YUY2,
Y42B, NV16, v210, I422_10LE, Y210, I422_12LE) into 4:2:0 of the same
depth (I420, NV12, I420_10LE, P010_10LE, I420_12LE) with a 12-tap integer
filter that halves the chroma vertically, over the whole frame or field
by field for interlaced material (interleaved, mixed, or a field a
buffer), at the MPEG-2 chroma positions: for capture and broadcast
pipelines that feed H.264 or HEVC encoders.")

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-checks.cmake)
include(CPack)

if(TARGET gstchromdn)
  # Last, where GStreamer does not look (any prefix but its own), one line
  # on how to point it at the plugin, in the folder of this install, whose
  # prefix `cmake --install --prefix` may have changed.
  install(CODE "set(gst_plugin_dir [[${gst_plugin_dir}]])\nset(gst_plugins_dir [[${gst_plugins_dir}]])" COMPONENT gst)
  install(CODE [[
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX OUTPUT_VARIABLE prefix)
    cmake_path(ABSOLUTE_PATH gst_plugin_dir BASE_DIRECTORY "${prefix}" NORMALIZE OUTPUT_VARIABLE dir)
    if(NOT dir STREQUAL gst_plugins_dir)
      message(STATUS "GStreamer does not look in ${dir}: export GST_PLUGIN_PATH=${dir} to use the chromdn element, "
                     "or, for yourself alone, link libgstchromdn.so into ~/.local/share/gstreamer-1.0/plugins")
    endif()]] COMPONENT gst)
endif()
