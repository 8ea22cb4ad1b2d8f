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

set(korvelin_wine_program_env
    KORVELIN_PROGRAM=$<TARGET_FILE:korvelin>
    KORVELIN_UNLOCKED_PROGRAM=$<TARGET_FILE:korvelin_unlocked>
    KORVELIN_LAUNCHER=${CMAKE_CROSSCOMPILING_EMULATOR}
    KORVELIN_PROGRAM_HOST=windows)
# In a few parts that run side by side: the long suites, and all the rest.
set(korvelin_long_suites HostileFixture ConcurrencyFixture LoginFixture)
set(korvelin_rest "-")
foreach(suite IN LISTS korvelin_long_suites)
  add_test(NAME windows.program.${suite}
           COMMAND ${KORVELIN_NATIVE_PROGRAM_TESTS} --gtest_filter=${suite}.*)
  string(APPEND korvelin_rest "${suite}.*:")
  list(APPEND korvelin_program_parts windows.program.${suite})
endforeach()
add_test(NAME windows.program.rest
         COMMAND ${KORVELIN_NATIVE_PROGRAM_TESTS} --gtest_filter=${korvelin_rest})
set_tests_properties(${korvelin_program_parts} windows.program.rest
                     PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${korvelin_wine_program_env}")

# Linux and Windows runs counting at once in one directory; and the same
# with a Windows build that does not lock, which must lose views. Alone, so
# that no other test's load changes how the runs overlap.
add_test(NAME windows.mixed
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/mixed.sh ${KORVELIN_NATIVE_PROGRAM}
                 $<TARGET_FILE:korvelin> ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME windows.mixed.unlocked
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/mixed.sh ${KORVELIN_NATIVE_PROGRAM}
                 $<TARGET_FILE:korvelin_unlocked> ${CMAKE_CROSSCOMPILING_EMULATOR} --expect-loss)
set_tests_properties(windows.mixed windows.mixed.unlocked
                     PROPERTIES FIXTURES_REQUIRED wine RUN_SERIAL ON)

# The news window of the logon-script sample, on an X server of its own
# (display :92); skipped without Xvfb and xdotool. window-text reads the
# window's text and buttons.
add_executable(korvelin_window_text windows/window-text.cpp)
target_compile_options(korvelin_window_text PRIVATE -municode)
target_link_options(korvelin_window_text PRIVATE -municode -static)
add_test(NAME windows.logon-window
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/logon-window.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:korvelin>
                 $<TARGET_FILE:korvelin_window_text> ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(windows.logon-window PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)

# A login beside a program that holds Korvelin.usr open sharing nothing.
add_executable(korvelin_hold_unshared windows/hold-unshared.cpp)
target_compile_options(korvelin_hold_unshared PRIVATE -municode)
target_link_options(korvelin_hold_unshared PRIVATE -municode -static)
add_test(NAME windows.unshared
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/unshared.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:korvelin>
                 $<TARGET_FILE:korvelin_hold_unshared>)
set_tests_properties(windows.unshared PROPERTIES FIXTURES_REQUIRED wine)
