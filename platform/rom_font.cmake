# The ROM font: generated at build time from Debian's console font (package console-setup-linux)
# and the few shapes drawn in tools/fontgen/cp437_extra.txt.
set(ROM_FONT_PSF /usr/share/consolefonts/Uni2-VGA8.psf.gz CACHE FILEPATH
    "8x8 PSF console font with a Unicode table, source of the ROM font")
if(NOT EXISTS ${ROM_FONT_PSF})
  message(FATAL_ERROR "The ROM font needs ${ROM_FONT_PSF}: install the Debian package "
                      "console-setup-linux (apt-get install console-setup-linux)")
endif()
set(rom_font_tool ${PROJECT_SOURCE_DIR}/tools/fontgen/fontgen.py)
set(rom_font_extra ${PROJECT_SOURCE_DIR}/tools/fontgen/cp437_extra.txt)
set(rom_font_out ${CMAKE_CURRENT_BINARY_DIR}/rom_font_data.cpp)
add_custom_command(
  OUTPUT ${rom_font_out}
  COMMAND ${Python3_EXECUTABLE} ${rom_font_tool} ${ROM_FONT_PSF} ${rom_font_extra} ${rom_font_out}
  DEPENDS ${rom_font_tool} ${rom_font_extra} ${ROM_FONT_PSF}
  COMMENT "Generating the ROM font from ${ROM_FONT_PSF}"
  VERBATIM)
target_sources(platform PRIVATE ${rom_font_out})
