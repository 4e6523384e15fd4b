# Profile-guided optimisation of the language core.
#
# With LARKSPUR_PGO (Release builds), the core is compiled with a profile of the interpreter running
# the micro-benchmarks and the Python test programs: the compiler then lays out the opcode handlers
# and the hot paths of objects, maps and the heap along the branches actually taken. The profile is
# taken once per build tree, by an instrumented build of quokka under pgo/gen (the target
# `larkspur_pgo_profile`); delete pgo/ to take it again. Sources edited since keep the profile of
# the functions that did not change and are compiled as usual where it no longer matches.
#
# LARKSPUR_PGO_GENERATE=DIR is the instrumented build itself: the core writes its counts to DIR.

option(LARKSPUR_PGO "Compile the language core with a profile of its test programs (Release builds)" OFF)

# Profile files are named after the object files relative to the build tree, so that the
# instrumented tree and the optimised one find the same names.
set(LARKSPUR_PGO_PREFIX -fprofile-prefix-path=${CMAKE_BINARY_DIR})

if(LARKSPUR_PGO_GENERATE)
  target_compile_options(quokka_core PRIVATE -fprofile-generate=${LARKSPUR_PGO_GENERATE} ${LARKSPUR_PGO_PREFIX})
  target_link_options(quokka_core INTERFACE -fprofile-generate)
elseif(LARKSPUR_PGO)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR LARKSPUR_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(STATUS "LARKSPUR_PGO applies to Release builds with g++ and no sanitizers: not used here")
  else()
    set(pgo_dir ${CMAKE_BINARY_DIR}/pgo)
    set(pgo_stamp ${pgo_dir}/profile.stamp)
    add_custom_command(
      OUTPUT ${pgo_stamp}
      COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${pgo_dir}/gen -G Ninja -DCMAKE_BUILD_TYPE=Release
              -DLARKSPUR_TESTS=OFF -DLARKSPUR_PGO=OFF -DLARKSPUR_PGO_GENERATE=${pgo_dir}/data
      COMMAND ${CMAKE_COMMAND} --build ${pgo_dir}/gen --target quokka
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${pgo_dir}/data
      COMMAND ${CMAKE_SOURCE_DIR}/tools/pgo-train ${pgo_dir}/gen/quokka
      COMMAND ${CMAKE_COMMAND} -E touch ${pgo_stamp}
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/pgo-train
      COMMENT "Taking the language core's profile (instrumented quokka over the test programs)"
      USES_TERMINAL)
    add_custom_target(larkspur_pgo_profile DEPENDS ${pgo_stamp})
    add_dependencies(quokka_core larkspur_pgo_profile)
    # -fprofile-partial-training: code the training never ran is optimised as usual, not for size.
    target_compile_options(quokka_core PRIVATE -fprofile-use=${pgo_dir}/data ${LARKSPUR_PGO_PREFIX}
                           -fprofile-partial-training -fprofile-correction -Wno-missing-profile
                           -Wno-coverage-mismatch)
    set_property(SOURCE ${QUOKKA_CORE_SRCS} APPEND PROPERTY OBJECT_DEPENDS ${pgo_stamp})
  endif()
endif()
