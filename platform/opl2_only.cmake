# The OPL2's default emulator, Nuked OPL3, built for the half of the chip that an OPL2 has: from
# src/nukedopl.c of Debian's adplug source package (tools/install-deps.sh fetches it into
# build-deps/, tools/build-web.sh into its own tree) with opl2_only.patch applied, under names of
# its own (opl2_only.c). It makes the same samples as the library's Nuked in about half the time
# (tests/platform_opl/opl2_only_test.cpp, bench/platform_opl). Without the source, or when the
# patch does not apply to it, the machine takes the library's Nuked, as it did before.
if(EMSCRIPTEN)
  set(opl2_only_default ${ADPLUG_SOURCE_DIR})
else()
  set(opl2_only_default ${PROJECT_SOURCE_DIR}/build-deps/adplug)
endif()
set(NUKED_SOURCE_DIR ${opl2_only_default} CACHE PATH "Unpacked source of Debian's adplug package (nukedopl.c)")
option(OPL2_ONLY "Build Nuked OPL3 for the OPL2 alone when its source is there" ON)

set(opl2_only_source ${NUKED_SOURCE_DIR}/src/nukedopl.c)
set(opl2_only_dir ${CMAKE_CURRENT_BINARY_DIR}/opl2_only)
set(opl2_only_patch ${CMAKE_CURRENT_SOURCE_DIR}/opl2_only.patch)
set(opl2_only_why "")
find_program(PATCH_PROGRAM patch)
if(NOT OPL2_ONLY)
  set(opl2_only_why "OPL2_ONLY is off")
elseif(NOT EXISTS ${opl2_only_source} OR NOT EXISTS ${NUKED_SOURCE_DIR}/src/nukedopl.h)
  set(opl2_only_why "no ${opl2_only_source} (tools/install-deps.sh fetches it)")
elseif(NOT PATCH_PROGRAM)
  set(opl2_only_why "no patch program")
else()
  # Patched again at each configure; a change of the patch or the source configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${opl2_only_source} ${opl2_only_patch})
  file(MAKE_DIRECTORY ${opl2_only_dir})
  file(REMOVE ${opl2_only_dir}/nukedopl.c)
  execute_process(COMMAND ${PATCH_PROGRAM} --quiet --force --fuzz=0 --no-backup-if-mismatch -r -
                          -o ${opl2_only_dir}/nukedopl.c ${opl2_only_source} ${opl2_only_patch}
                  RESULT_VARIABLE opl2_only_patched OUTPUT_QUIET ERROR_QUIET)
  if(opl2_only_patched EQUAL 0)
    configure_file(${NUKED_SOURCE_DIR}/src/nukedopl.h ${opl2_only_dir}/nukedopl.h COPYONLY)
  else()
    set(opl2_only_why "opl2_only.patch does not apply to ${opl2_only_source}")
  endif()
endif()

if(opl2_only_why STREQUAL "")
  message(STATUS "OPL2 synthesis: Nuked OPL3 built for the OPL2 alone from ${opl2_only_source}")
  add_library(opl2_only STATIC opl2_only.c)
  target_include_directories(opl2_only PRIVATE ${opl2_only_dir})
  # Nuked's own code, as it comes.
  target_compile_options(opl2_only PRIVATE -w)
  set(PC_OPL2_ONLY 1)
else()
  message(STATUS "OPL2 synthesis: the library's Nuked OPL3 (${opl2_only_why})")
  set(PC_OPL2_ONLY 0)
endif()
