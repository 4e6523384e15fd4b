# Compiler settings shared by every target: C++20 for 32-bit x86, warnings on, assertions kept.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)
set(CMAKE_C_STANDARD 11)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# Rebuilds of the same sources (other build trees, other checkouts) come from ccache when it is there.
find_program(LARKSPUR_CCACHE ccache)
if(LARKSPUR_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${LARKSPUR_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${LARKSPUR_CCACHE})
endif()

# The object word is 32 bits, as on the board.
add_compile_options(-m32 -msse2 -mfpmath=sse)
add_link_options(-m32)
# Position-dependent code: on 32-bit x86 position-independent code gives up a register and fetches
# the program counter in every function that touches a global, which costs the interpreter ~10%.
add_compile_options(-fno-pie)
add_link_options(-no-pie)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
list(PREPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
set(PKG_CONFIG_EXECUTABLE /usr/bin/i686-linux-gnu-pkg-config CACHE FILEPATH "")

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -fno-strict-aliasing)
# CI turns warnings into errors (tools/test sets this); a local build only reports them.
option(LARKSPUR_WERROR "Treat compiler warnings as errors" OFF)
if(LARKSPUR_WERROR)
  add_compile_options(-Werror)
endif()

# Release keeps assertions: internal invariants are checked in every build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -g1")
set(CMAKE_C_FLAGS_RELEASE "-O2 -g1")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g3")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g")

if(LARKSPUR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(LARKSPUR_SANITIZE=1)
endif()

# Debian libraries the core links: mbed TLS's crypto library (hashlib's digests) and zlib
# (zlib.decompress, binascii.crc32).
find_library(LARKSPUR_MBEDCRYPTO_LIB mbedcrypto REQUIRED)
find_library(LARKSPUR_ZLIB_LIB z REQUIRED)
set(LARKSPUR_SYSTEM_LIBS m pthread util ${LARKSPUR_MBEDCRYPTO_LIB} ${LARKSPUR_ZLIB_LIB})
