# The display terminal's font: tools/gen_font.py turns the 6x12 PCF font into terminal_font.h.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LARKSPUR_FONT_PCF /usr/share/fonts/X11/misc/6x12.pcf.gz CACHE FILEPATH "PCF font of the display terminal")
set(LARKSPUR_FONT_HEADER ${LARKSPUR_GEN_DIR}/terminal_font.h)
add_custom_command(
  OUTPUT ${LARKSPUR_FONT_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_font.py --pcf ${LARKSPUR_FONT_PCF} --output ${LARKSPUR_FONT_HEADER}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_font.py ${LARKSPUR_FONT_PCF}
  COMMENT "Converting the terminal font")
add_custom_target(larkspur_font DEPENDS ${LARKSPUR_FONT_HEADER})
