# Compiler warnings of every target: TROVE_WARNINGS, for target_compile_options.
# Warnings are errors only where TROVE_WERROR is on, which is the default when
# the CI variable is set: a user's newer compiler with new warnings must still
# build, while CI keeps the tree free of them.
if(NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" MATCHES "^(0|false|FALSE|no|NO)$")
  set(trove_werror_default ON)
else()
  set(trove_werror_default OFF)
endif()
option(TROVE_WERROR "Treat compiler warnings as errors (on by default when CI is set)"
       ${trove_werror_default})

set(TROVE_WARNINGS -Wall -Wextra -Wformat=2)
if(TROVE_WERROR)
  list(APPEND TROVE_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports overlaps that cannot happen inside std::string (its bug 105329).
  list(APPEND TROVE_WARNINGS -Wno-restrict)
endif()
