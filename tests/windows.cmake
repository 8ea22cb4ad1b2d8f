# The tests of a Windows build beyond the unit tests: korvelin.exe's imports,
# the program tests (a POSIX program, built natively here) running the exe
# through Wine, Wine's cmd running the logon-script sample, and Linux and
# Windows runs counting in one directory at once.

# korvelin.exe needs no DLL beyond the system's.
add_test(NAME windows.imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:korvelin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/imports.cmake)

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# The same sources built for this (Linux) machine: the program tests and the
# Linux program for the mixed test.
include(ExternalProject)
set(KORVELIN_NATIVE_DIR ${CMAKE_BINARY_DIR}/native)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(korvelin_native_build $(MAKE) korvelin korvelin_program_tests)  # shares make's jobs
else()
  set(korvelin_native_build ${CMAKE_COMMAND} --build ${KORVELIN_NATIVE_DIR}
                            --target korvelin korvelin_program_tests)
endif()
ExternalProject_Add(korvelin_native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KORVELIN_NATIVE_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKORVELIN_WERROR=${KORVELIN_WERROR}
  BUILD_COMMAND ${korvelin_native_build}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
set(KORVELIN_NATIVE_PROGRAM_TESTS ${KORVELIN_NATIVE_DIR}/tests/korvelin_program_tests)
set(KORVELIN_NATIVE_PROGRAM ${KORVELIN_NATIVE_DIR}/src/korvelin)
add_dependencies(korvelin_native korvelin korvelin_unlocked)

set(korvelin_wine_program_env
    KORVELIN_PROGRAM=$<TARGET_FILE:korvelin>
    KORVELIN_UNLOCKED_PROGRAM=$<TARGET_FILE:korvelin_unlocked>
    KORVELIN_LAUNCHER=${CMAKE_CROSSCOMPILING_EMULATOR}
    KORVELIN_PROGRAM_HOST=windows)
add_test(NAME windows.program COMMAND ${KORVELIN_NATIVE_PROGRAM_TESTS})
set_tests_properties(windows.program PROPERTIES FIXTURES_REQUIRED wine
                                                ENVIRONMENT "${korvelin_wine_program_env}")
