# What `cmake --install` puts where, the pkg-config and CMake package files, and the .deb.
install(TARGETS zor_mp4_dec LIBRARY DESTINATION ${ZORBIT_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zorbit/codec_plugin.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorbit)
install(TARGETS zorbit-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/host/zorbit-decode.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The host library for other hosts and tools; command_line, progress and the sample clip
# are zorbit-decode's own. It knows the plug-in only through the public header.
install(TARGETS zorbit_host zorbit_public_header
        EXPORT ZorbitHostTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/zorbit)
install(FILES
  ${PROJECT_SOURCE_DIR}/host/av_owners.h
  ${PROJECT_SOURCE_DIR}/host/contact_sheet.h
  ${PROJECT_SOURCE_DIR}/host/demuxer.h
  ${PROJECT_SOURCE_DIR}/host/host_callbacks.h
  ${PROJECT_SOURCE_DIR}/host/host_error.h
  ${PROJECT_SOURCE_DIR}/host/md5_list.h
  ${PROJECT_SOURCE_DIR}/host/output_file.h
  ${PROJECT_SOURCE_DIR}/host/picture.h
  ${PROJECT_SOURCE_DIR}/host/plugin_library.h
  ${PROJECT_SOURCE_DIR}/host/plugin_session.h
  ${PROJECT_SOURCE_DIR}/host/reference_decoder.h
  ${PROJECT_SOURCE_DIR}/host/stream_names.h
  ${PROJECT_SOURCE_DIR}/host/verifier.h
  ${PROJECT_SOURCE_DIR}/host/y4m_writer.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorbit/host)

set(zorbit_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZorbitHost)
install(EXPORT ZorbitHostTargets NAMESPACE zorbit:: DESTINATION ${zorbit_cmake_dir})
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZorbitHostConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZorbitHostConfig.cmake
  INSTALL_DESTINATION ${zorbit_cmake_dir}
  PATH_VARS ZORBIT_PLUGIN_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZorbitHostConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZorbitHostConfig.cmake
              ${PROJECT_BINARY_DIR}/ZorbitHostConfigVersion.cmake
        DESTINATION ${zorbit_cmake_dir})

configure_file(${PROJECT_SOURCE_DIR}/cmake/zorbit-codec-plugin.pc.in
  ${PROJECT_BINARY_DIR}/zorbit-codec-plugin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorbit-codec-plugin.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The package installs where this build was configured to (CMAKE_INSTALL_PREFIX, /usr for a
# Debian package), so that the plug-in directory compiled into zorbit-decode is right.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorbit-mp4-dec)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zorbit developers <zorbit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "video decoder plug-in for zorbit hosts, on FFmpeg, with the zorbit-decode host")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# dpkg-shlibdeps (from dpkg-dev) turns the libraries the binaries link into Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building on the host library's headers takes FFmpeg's development packages.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkgconf, libavformat-dev, libavcodec-dev, libswscale-dev, libavutil-dev")
set(CPACK_STRIP_FILES ON)
include(CPack)
