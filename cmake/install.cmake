# Installing the programs as a Debian system expects them (cmake --install, and CPack's .deb):
# the five programs on the PATH, a manual page for each (section 6 for the two programs, 1 for
# the tools), the two programs in the desktop's menu with icons drawn from their own pictures,
# the README, the licence texts and example files. The programs carry their data inside; they
# need nothing else from the build at run time.
include(GNUInstallDirs)

set(PACKAGE_NAME noter-advert)
set(PACKAGE_MAINTAINER "The noter and advert developers <dev@noter-advert.invalid>"
    CACHE STRING "Maintainer field of the .deb")
set(pkg_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE_NAME})
set(pkg_examples_dir ${CMAKE_INSTALL_DATADIR}/${PACKAGE_NAME}/examples)
set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)

# name:section of every program, :window for those that show one
set(pkg_programs noter:6:window advert:6:window amdplay:1 vga_script:1:window planar_demo:1:window)

# The manual pages, made from each program's --help by help2man, with the sections that
# --help does not hold (keys, examples, files) from man/NAME.h2m.in, man/common.h2m.in and,
# for the programs with a window, man/window.h2m.
find_program(HELP2MAN help2man REQUIRED)
set(MAN_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DATADIR}/${PACKAGE_NAME}/examples)
set(MAN_DOC_DIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/${PACKAGE_NAME})
set(PROJECT_COPYRIGHT_YEAR 2026)
set(man_pages)
configure_file(${PROJECT_SOURCE_DIR}/man/common.h2m.in ${pkg_out}/man/common.h2m @ONLY)
foreach(entry ${pkg_programs})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 section)
  configure_file(${PROJECT_SOURCE_DIR}/man/${name}.h2m.in ${pkg_out}/man/${name}.h2m @ONLY)
  set(includes ${pkg_out}/man/${name}.h2m ${pkg_out}/man/common.h2m)
  if(entry MATCHES window)
    list(APPEND includes ${PROJECT_SOURCE_DIR}/man/window.h2m)
  endif()
  set(page ${pkg_out}/man/${name}.${section}.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/man/make_man.py ${HELP2MAN}
            $<TARGET_FILE:${name}> ${section} ${pkg_src}/changelog ${page} ${includes}
    DEPENDS ${name} ${PROJECT_SOURCE_DIR}/man/make_man.py ${pkg_src}/changelog ${includes}
    COMMENT "Manual page ${name}(${section})"
    VERBATIM)
  list(APPEND man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
# The video recorder, the only part that needs FFmpeg, loaded by the programs when a recording
# starts (platform/host/video_recorder.h).
install(TARGETS video_module LIBRARY DESTINATION ${VIDEO_MODULE_DIR})
add_custom_command(
  OUTPUT ${pkg_out}/changelog.gz
  COMMAND ${Python3_EXECUTABLE} ${pkg_src}/gzip_n.py ${pkg_src}/changelog ${pkg_out}/changelog.gz
  DEPENDS ${pkg_src}/gzip_n.py ${pkg_src}/changelog
  VERBATIM)
add_custom_target(packaging_files ALL DEPENDS ${man_pages} ${pkg_out}/changelog.gz)

foreach(name noter advert)
  install(FILES ${pkg_src}/${name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 48 64 128)
    install(FILES ${pkg_src}/icons/${size}/${name}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${pkg_src}/copyright ${pkg_out}/changelog.gz
        DESTINATION ${pkg_doc_dir})
# The full GPL text: on Debian it is /usr/share/common-licenses/GPL-2, which the package's
# copyright file names, so the .deb leaves this component out.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${pkg_doc_dir} COMPONENT licence)
# The advert's tune as a module file (the build leaves it at the top of the build tree).
install(FILES ${PROJECT_BINARY_DIR}/advert_tune.amd DESTINATION ${pkg_examples_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/examples/ DESTINATION ${pkg_examples_dir}/vga_script
        FILES_MATCHING PATTERN "*.vgs")

# The .deb: cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr (see
# tools/build-deb.sh). Its Depends are found by dpkg-shlibdeps from what the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL2 is loaded by the programs when a run opens a window or the sound (platform/host/
# sdl_on_demand.cpp), not linked, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.18)")
# Not "games": Debian keeps those in /usr/games, which is not on root's PATH nor under a
# user's own prefix; the package also holds developer tools.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two DOS programs of the 1990s on an emulated VGA and AdLib PC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"noter types a long message in its own font on a 360 x 240 planar VGA mode
while an AdLib tune plays; advert is an animated advertisement in mode 13h,
a turning lattice of points above its shadows with words flashing to the
beat of its tune. Both run on a software model of the PC they were written
for (timer, interrupt controller, VGA, OPL2 chip, BIOS and DOS), in a window
or headless, writing pictures and sound that are the same on every run.

The tools amdplay (plays AMD modules), vga_script (carries out VGA register
scripts) and planar_demo (a tour of the planar VGA library) come with them.")
include(CPack)
