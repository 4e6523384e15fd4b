# Compressed messages: the decoding tables and every message, generated from the message list, and a
# check that each QK_ERROR_TEXT("...") text used in the sources is in that list and that each listed
# text is used.
# Included by cmake/Generated.cmake; uses LARKSPUR_QSTR_LIST (the interned strings in id order)
# when it is set, so that messages can refer to interned strings.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(NOT DEFINED LARKSPUR_GEN_DIR)
  set(LARKSPUR_GEN_DIR ${CMAKE_BINARY_DIR}/genhdr)
endif()
file(MAKE_DIRECTORY ${LARKSPUR_GEN_DIR})

set(LARKSPUR_MESSAGES_LIST ${CMAKE_SOURCE_DIR}/supervisor/shared/translate/messages.txt)
set(LARKSPUR_MESSAGES_HEADER ${LARKSPUR_GEN_DIR}/compressed_messages.h)
set(_gen_messages ${CMAKE_SOURCE_DIR}/tools/gen_messages.py)

set(_messages_qstr_args)
set(_messages_qstr_deps)
if(DEFINED LARKSPUR_QSTR_LIST)
  set(_messages_qstr_args --qstrs ${LARKSPUR_QSTR_LIST})
  set(_messages_qstr_deps ${LARKSPUR_QSTR_LIST})
endif()

add_custom_command(
  OUTPUT ${LARKSPUR_MESSAGES_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${_gen_messages} tables --messages ${LARKSPUR_MESSAGES_LIST}
          ${_messages_qstr_args} --output ${LARKSPUR_MESSAGES_HEADER}
  DEPENDS ${_gen_messages} ${LARKSPUR_MESSAGES_LIST} ${_messages_qstr_deps}
  COMMENT "Generating compressed messages"
  VERBATIM)

set(_messages_src_dirs py extmod shared supervisor shared-bindings shared-module ports lib tests bench)
set(_messages_globs)
foreach(dir ${_messages_src_dirs})
  list(APPEND _messages_globs ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.c)
endforeach()
file(GLOB_RECURSE _messages_srcs CONFIGURE_DEPENDS ${_messages_globs})
if(EXISTS ${CMAKE_SOURCE_DIR}/main.cpp)
  list(APPEND _messages_srcs ${CMAKE_SOURCE_DIR}/main.cpp)
endif()
set(_messages_sources_file ${LARKSPUR_GEN_DIR}/message_sources.txt)
string(REPLACE ";" "\n" _messages_src_lines "${_messages_srcs}")
file(CONFIGURE OUTPUT ${_messages_sources_file} CONTENT "${_messages_src_lines}\n")
set(_messages_stamp ${CMAKE_BINARY_DIR}/messages_checked.stamp)
# Listed texts that no source uses fail the check too: every message costs space on the board. A
# text that only tests or benchmarks name is one the firmware never shows, so those files don't count
# as uses (their QK_ERROR_TEXT texts must still be listed).
set(_messages_check_args --reject-unused --not-a-use ${CMAKE_SOURCE_DIR}/tests --not-a-use ${CMAKE_SOURCE_DIR}/bench)
add_custom_command(
  OUTPUT ${_messages_stamp}
  COMMAND ${Python3_EXECUTABLE} ${_gen_messages} check --messages ${LARKSPUR_MESSAGES_LIST}
          --root ${CMAKE_SOURCE_DIR} --stamp ${_messages_stamp} --sources ${_messages_sources_file}
          ${_messages_check_args}
  DEPENDS ${_gen_messages} ${LARKSPUR_MESSAGES_LIST} ${_messages_sources_file} ${_messages_srcs}
  COMMENT "Checking message texts used in the sources"
  VERBATIM)

add_custom_target(larkspur_messages DEPENDS ${LARKSPUR_MESSAGES_HEADER} ${_messages_stamp})
if(TARGET larkspur_generated)
  add_dependencies(larkspur_generated larkspur_messages)
endif()
