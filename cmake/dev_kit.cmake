# The kit for programs of one's own (docs/own_program.md): cmake --install BUILD --component dev
# --prefix P puts the libraries' public headers in P/include/dospc, the static libraries in
# P/lib/dospc and a CMake package in P/lib/cmake/dospc, for find_package(dospc CONFIG) with the
# targets dospc::machine, dospc::planar_vga, dospc::amd_player and dospc::launcher. Only a
# component install writes it (EXCLUDE_FROM_ALL): a plain cmake --install and the .deb hold the
# programs alone, as before.
include(CMakePackageConfigHelpers)
set(dev_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/dospc)
set(dev_lib_dir ${CMAKE_INSTALL_LIBDIR}/dospc)
set(dev_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/dospc)

# What a program may see: pc.h and the two libraries over it; its main() sees the launcher's
# header and what that one includes. The machine's and the host's other headers stay behind.
install(FILES
          ${PROJECT_SOURCE_DIR}/platform/api/pc.h
          ${PROJECT_SOURCE_DIR}/planar_vga/planar_vga.h
          ${PROJECT_SOURCE_DIR}/amd_player/amd_player.h
          ${PROJECT_SOURCE_DIR}/platform/host/launcher.h
          ${PROJECT_SOURCE_DIR}/platform/host/host_files.h
          ${PROJECT_SOURCE_DIR}/platform/host/program/program_info.h
        DESTINATION ${dev_include_dir} COMPONENT dev EXCLUDE_FROM_ALL)

set_target_properties(platform PROPERTIES EXPORT_NAME machine)
set_target_properties(platform_host PROPERTIES EXPORT_NAME launcher)
set(dev_libraries platform planar_vga amd_player host_common platform_host program_info)
# The machine's OPL2-only Nuked, when the build has it (platform/opl2_only.cmake): the static
# library of the machine needs it at the program's link.
if(TARGET opl2_only)
  list(APPEND dev_libraries opl2_only)
endif()
install(TARGETS ${dev_libraries}
        EXPORT dospc
        ARCHIVE DESTINATION ${dev_lib_dir} COMPONENT dev EXCLUDE_FROM_ALL
        INCLUDES DESTINATION ${dev_include_dir})
# --video loads the video module from LIBDIR/noter-advert next to the program's BINDIR: a
# program installed into the same prefix finds it there.
install(TARGETS video_module LIBRARY DESTINATION ${VIDEO_MODULE_DIR} COMPONENT dev EXCLUDE_FROM_ALL)
install(EXPORT dospc NAMESPACE dospc:: FILE dospc-targets.cmake DESTINATION ${dev_cmake_dir}
        COMPONENT dev EXCLUDE_FROM_ALL)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/dospc-config.cmake.in
                              ${PROJECT_BINARY_DIR}/dev_kit/dospc-config.cmake
                              INSTALL_DESTINATION ${dev_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dev_kit/dospc-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dev_kit/dospc-config.cmake
              ${PROJECT_BINARY_DIR}/dev_kit/dospc-config-version.cmake
        DESTINATION ${dev_cmake_dir} COMPONENT dev EXCLUDE_FROM_ALL)
