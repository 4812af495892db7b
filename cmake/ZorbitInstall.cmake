# SPDX-License-Identifier: BSD-2-Clause
# What `cmake --install` puts where, with the pkg-config file and the CMake package, in three
# components as the Debian packages split them: plugin, decode (the command) and dev.
# The host library stays in the build tree: it is the command's and the tests', and a host
# needs only the public header and the dynamic loader.
install(TARGETS zor_mp4_dec LIBRARY DESTINATION ${ZORBIT_PLUGIN_DIR} COMPONENT plugin)
install(TARGETS zorbit-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT decode)
install(FILES ${PROJECT_SOURCE_DIR}/host/zorbit-decode.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT decode)
install(FILES ${PROJECT_SOURCE_DIR}/include/zorbit/codec_plugin.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorbit COMPONENT dev)

# Both files name every folder relative to where they are installed, so that a tree staged
# with DESTDIR, installed with another --prefix or moved as a whole still finds itself; a
# folder given as an absolute path outside the prefix is reached from the prefix too.
# (Destinations stay relative where the folders are, so that `cmake --install --prefix` moves them.)
# A distribution's build, whose prefix never moves, turns the pkg-config half off: pkg-config
# then sees plain paths, drops -I/usr/include as it drops every system folder, and puts
# PKG_CONFIG_SYSROOT_DIR before them once (before ${pcfiledir}, which holds it already, it
# would put it a second time).
option(ZORBIT_RELOCATABLE_PKGCONFIG "Name the folders in zorbit-codec-plugin.pc relative to it" ON)
file(RELATIVE_PATH zorbit_rel_includedir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH zorbit_rel_libdir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH zorbit_rel_plugindir ${CMAKE_INSTALL_PREFIX} ${ZORBIT_PLUGIN_FULL_DIR})
if(ZORBIT_RELOCATABLE_PKGCONFIG)
  file(RELATIVE_PATH zorbit_pc_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" zorbit_pc_prefix "\${pcfiledir}/${zorbit_pc_prefix}")
  set(zorbit_pc_includedir "\${prefix}/${zorbit_rel_includedir}")
  set(zorbit_pc_libdir "\${prefix}/${zorbit_rel_libdir}")
  set(zorbit_pc_plugindir "\${prefix}/${zorbit_rel_plugindir}")
else()
  set(zorbit_pc_prefix ${CMAKE_INSTALL_PREFIX})
  foreach(folder includedir libdir plugindir)
    if(zorbit_rel_${folder} MATCHES "^\\.\\.")
      set(zorbit_pc_${folder} "${zorbit_pc_prefix}/${zorbit_rel_${folder}}")
      cmake_path(NORMAL_PATH zorbit_pc_${folder})
    else()
      set(zorbit_pc_${folder} "\${prefix}/${zorbit_rel_${folder}}")
    endif()
  endforeach()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zorbit-codec-plugin.pc.in
  ${PROJECT_BINARY_DIR}/zorbit-codec-plugin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorbit-codec-plugin.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

set(zorbit_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZorbitCodecPlugin)
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZorbitCodecPluginConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZorbitCodecPluginConfig.cmake
  INSTALL_DESTINATION ${zorbit_cmake_dir}
  PATH_VARS zorbit_rel_includedir zorbit_rel_plugindir
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZorbitCodecPluginConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/ZorbitCodecPluginConfig.cmake
              ${PROJECT_BINARY_DIR}/ZorbitCodecPluginConfigVersion.cmake
        DESTINATION ${zorbit_cmake_dir} COMPONENT dev)
