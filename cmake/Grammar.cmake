# The compiler front end's build pieces: the grammar tables generated from py/grammar.txt, the
# generator's tests, and the lexer/parser fuzz driver (tests/fuzz).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QK_GRAMMAR_OUTPUTS ${LARKSPUR_GEN_DIR}/grammar_rules.h ${LARKSPUR_GEN_DIR}/grammar_tables.h)
add_custom_command(
  OUTPUT ${QK_GRAMMAR_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_grammar.py
          ${CMAKE_SOURCE_DIR}/py/grammar.txt ${LARKSPUR_GEN_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/py/grammar.txt ${CMAKE_SOURCE_DIR}/tools/gen_grammar.py
  COMMENT "Generating the grammar tables"
  VERBATIM)
add_custom_target(qk_grammar DEPENDS ${QK_GRAMMAR_OUTPUTS})
add_dependencies(larkspur_generated qk_grammar)

if(LARKSPUR_TESTS)
  add_test(NAME tools/gen_grammar
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/test_gen_grammar.py ${CMAKE_SOURCE_DIR})
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fuzz/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
  endif()
endif()
