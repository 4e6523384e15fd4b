# Build-time generated tables. Defines the target `larkspur_generated`, which every library
# depends on; generated headers go to ${LARKSPUR_GEN_DIR}.
#
# Interned strings: tools/gen_qstr.py collects every QK_QSTR_<name> used in the sources plus the
# names of py/qstrdefs.txt and writes the read-only pools. It runs again whenever a source changes
# but rewrites its outputs only when the list of names changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

file(GLOB_RECURSE LARKSPUR_QSTR_SCAN_SRCS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/py/*.cpp ${CMAKE_SOURCE_DIR}/py/*.h
  ${CMAKE_SOURCE_DIR}/extmod/*.cpp ${CMAKE_SOURCE_DIR}/extmod/*.h
  ${CMAKE_SOURCE_DIR}/shared/*.cpp ${CMAKE_SOURCE_DIR}/shared/*.h
  ${CMAKE_SOURCE_DIR}/supervisor/*.cpp ${CMAKE_SOURCE_DIR}/supervisor/*.h
  ${CMAKE_SOURCE_DIR}/shared-bindings/*.cpp ${CMAKE_SOURCE_DIR}/shared-bindings/*.h
  ${CMAKE_SOURCE_DIR}/shared-module/*.cpp ${CMAKE_SOURCE_DIR}/shared-module/*.h
  ${CMAKE_SOURCE_DIR}/ports/*.cpp ${CMAKE_SOURCE_DIR}/ports/*.h
  ${CMAKE_SOURCE_DIR}/lib/*.cpp ${CMAKE_SOURCE_DIR}/lib/*.h
  # Names that only tests and benchmarks use must stay in the pool too, however full it gets.
  ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h
  ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h)
if(EXISTS ${CMAKE_SOURCE_DIR}/main.cpp)
  list(APPEND LARKSPUR_QSTR_SCAN_SRCS ${CMAKE_SOURCE_DIR}/main.cpp)
endif()
set(LARKSPUR_QSTR_SOURCES_FILE ${LARKSPUR_GEN_DIR}/qstr_sources.txt)
string(REPLACE ";" "\n" _larkspur_qstr_src_lines "${LARKSPUR_QSTR_SCAN_SRCS}")
file(CONFIGURE OUTPUT ${LARKSPUR_QSTR_SOURCES_FILE} CONTENT "${_larkspur_qstr_src_lines}\n")

set(LARKSPUR_QSTR_IDS ${LARKSPUR_GEN_DIR}/qstr_ids.h)
set(LARKSPUR_QSTR_POOLS ${LARKSPUR_GEN_DIR}/qstr_pools.h)
# Every static interned string in id order, one per line (read by the message encoder).
set(LARKSPUR_QSTR_LIST ${LARKSPUR_GEN_DIR}/qstrs.txt)
add_custom_command(
  OUTPUT ${LARKSPUR_QSTR_IDS} ${LARKSPUR_QSTR_POOLS} ${LARKSPUR_QSTR_LIST}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_qstr.py
          --defs ${CMAKE_SOURCE_DIR}/py/qstrdefs.txt --sources ${LARKSPUR_QSTR_SOURCES_FILE}
          --ids ${LARKSPUR_QSTR_IDS} --pools ${LARKSPUR_QSTR_POOLS} --list ${LARKSPUR_QSTR_LIST}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_qstr.py ${CMAKE_SOURCE_DIR}/py/qstrdefs.txt
          ${LARKSPUR_QSTR_SOURCES_FILE} ${LARKSPUR_QSTR_SCAN_SRCS}
  COMMENT "Generating interned-string pools"
  VERBATIM)
add_custom_target(larkspur_qstr DEPENDS ${LARKSPUR_QSTR_IDS} ${LARKSPUR_QSTR_POOLS} ${LARKSPUR_QSTR_LIST})
set(LARKSPUR_QSTR_TARGET larkspur_qstr)

add_custom_target(larkspur_generated)
add_dependencies(larkspur_generated larkspur_qstr)

# Compressed messages (their encoder refers to interned strings by id).
include(${CMAKE_SOURCE_DIR}/cmake/Messages.cmake OPTIONAL)
if(TARGET larkspur_messages)
  add_dependencies(larkspur_generated larkspur_messages)
endif()

# The web workflow's compressed pages.
include(${CMAKE_SOURCE_DIR}/cmake/WebAssets.cmake OPTIONAL)
# The terminal's built-in 6x12 font, converted from the public-domain fixed font of xfonts-base.
include(${CMAKE_SOURCE_DIR}/cmake/Font.cmake OPTIONAL)
if(TARGET larkspur_font)
  add_dependencies(larkspur_generated larkspur_font)
endif()
