# The web build (emscripten): the parts of the system the page runs, the second host
# (web/host) and the page itself. Included by the top-level CMakeLists.txt instead of the
# native build; tools/build-web.sh runs it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# emcc runs JavaScript tools of its own at the link, which need Debian's node modules also when
# the node on PATH is not Debian's.
set(WEB_NODE_PATH /usr/share/nodejs CACHE PATH "Where emcc's JavaScript tools find their modules")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=${WEB_NODE_PATH}")

# AdPlug and libbinio from Debian's source packages (tools/build-web.sh fetches them). Only the
# OPL emulators, the S3M player with its base class and file provider, and the stream classes
# they read through are compiled; the include tree below holds just their headers, laid out as
# the installed packages lay them out.
set(ADPLUG_SOURCE_DIR "" CACHE PATH "Unpacked source of Debian's adplug package")
set(LIBBINIO_SOURCE_DIR "" CACHE PATH "Unpacked source of Debian's libbinio package")
if(NOT EXISTS "${ADPLUG_SOURCE_DIR}/src/nukedopl.c" OR NOT EXISTS "${LIBBINIO_SOURCE_DIR}/src/binio.h.in")
  message(FATAL_ERROR "The web build needs the adplug and libbinio sources: run tools/build-web.sh")
endif()

set(adplug_headers opl.h emuopl.h fmopl.h kemuopl.h adlibemu.h wemuopl.h woodyopl.h nukedopl.h
    s3m.h player.h fprovide.h database.h)
set(binio_headers binstr.h binfile.h)
set(web_include ${CMAKE_BINARY_DIR}/adplug_include)
file(MAKE_DIRECTORY ${web_include}/adplug)
foreach(h ${adplug_headers})
  configure_file(${ADPLUG_SOURCE_DIR}/src/${h} ${web_include}/adplug/${h} COPYONLY)
endforeach()
foreach(h ${binio_headers})
  configure_file(${LIBBINIO_SOURCE_DIR}/src/${h} ${web_include}/${h} COPYONLY)
endforeach()
# binio.h as Debian's libbinio-dev installs it.
set(ENABLE_STRING 1)
set(ENABLE_IOSTREAM 1)
set(ISO_STDLIB 1)
set(WITH_MATH 1)
set(TYPE_INT "long long")
set(TYPE_FLOAT "long double")
configure_file(${LIBBINIO_SOURCE_DIR}/src/binio.h.in ${web_include}/binio.h @ONLY)

add_library(adplug_web STATIC
  ${ADPLUG_SOURCE_DIR}/src/emuopl.cpp
  ${ADPLUG_SOURCE_DIR}/src/fmopl.c
  ${ADPLUG_SOURCE_DIR}/src/adlibemu.c
  ${ADPLUG_SOURCE_DIR}/src/woodyopl.cpp
  ${ADPLUG_SOURCE_DIR}/src/nukedopl.c
  ${ADPLUG_SOURCE_DIR}/src/s3m.cpp
  ${ADPLUG_SOURCE_DIR}/src/player.cpp
  ${ADPLUG_SOURCE_DIR}/src/fprovide.cpp
  ${LIBBINIO_SOURCE_DIR}/src/binio.cpp
  ${LIBBINIO_SOURCE_DIR}/src/binstr.cpp
  ${LIBBINIO_SOURCE_DIR}/src/binfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host/adplug_database.cpp)
target_include_directories(adplug_web PRIVATE ${ADPLUG_SOURCE_DIR}/src)
target_include_directories(adplug_web SYSTEM PUBLIC ${web_include} ${web_include}/adplug)
target_compile_definitions(adplug_web PRIVATE stricmp=strcasecmp)
target_compile_options(adplug_web PRIVATE -w)
set_target_properties(adplug_web PROPERTIES CXX_STANDARD 14)
set(XXHASH_HEADER_DIR /usr/include CACHE PATH "Where Debian's libxxhash-dev put xxhash.h")
if(NOT EXISTS ${XXHASH_HEADER_DIR}/xxhash.h)
  message(FATAL_ERROR "The web build needs xxhash.h: apt-get install libxxhash-dev")
endif()
# xxHash compiled into its users (no library to link).
set(xxhash_include ${CMAKE_BINARY_DIR}/xxhash_include)
foreach(h xxhash.h xxh3.h)
  configure_file(${XXHASH_HEADER_DIR}/${h} ${xxhash_include}/${h} COPYONLY)
endforeach()

# The native build finds these through pkg-config under the same names, so the parts' own
# CMakeLists.txt serve both builds. SDL2 stands for emscripten's own SDL headers (no SDL linked).
add_library(PkgConfig::ADPLUG INTERFACE IMPORTED)
set_target_properties(PkgConfig::ADPLUG PROPERTIES INTERFACE_LINK_LIBRARIES adplug_web)
add_library(PkgConfig::XXHASH INTERFACE IMPORTED)
set_target_properties(PkgConfig::XXHASH PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${xxhash_include}
  INTERFACE_INCLUDE_DIRECTORIES ${xxhash_include} INTERFACE_COMPILE_DEFINITIONS XXH_INLINE_ALL)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)

# The programs throw to end a run (the machine switched off, the program's exit); the page
# yields to the browser at the machine's pacing points through Asyncify, which unwinds through
# emscripten's JavaScript exception support (not through wasm exceptions).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

add_subdirectory(platform)
add_subdirectory(planar_vga)
add_subdirectory(amd_player)
add_subdirectory(noter)
add_subdirectory(advert)
add_subdirectory(tools/amdplay)
add_subdirectory(web/host)
# The native programs (their main is the SDL launcher's) are not part of the page.
set_target_properties(noter advert amdplay PROPERTIES EXCLUDE_FROM_ALL TRUE)
