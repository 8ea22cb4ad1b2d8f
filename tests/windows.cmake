# The tests of a Windows build, run under Wine when cross-built.

# Wine sets up its prefix at the first start, which takes seconds: once,
# before any test runs a Windows program.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME windows.wineprefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  set_tests_properties(windows.wineprefix PROPERTIES FIXTURES_SETUP wine)
endif()

add_executable(korvelin_unit_tests
  support/fakeplatform.cpp
  support/tempdir.cpp
  app/commandoptions_test.cpp
  app/config_test.cpp
  app/criteria_test.cpp
  app/faults_test.cpp
  app/filelocation_test.cpp
  app/helpscreens_test.cpp
  app/listing_test.cpp
  app/report_test.cpp
  app/run_test.cpp
  app/userfile_test.cpp
  calendar/calendar_test.cpp
  calendar/patterndate_test.cpp
  cmdline/commandline_test.cpp
  platform/commandtail_test.cpp
  platform/hosterror_test.cpp
  platform/outputbuffer_test.cpp
  platform/packedtime_test.cpp
  platform/windows_test.cpp
  util/encoding_test.cpp
  util/text_test.cpp
  util/upcase_test.cpp
)
target_include_directories(korvelin_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(korvelin_unit_tests PRIVATE -Wno-restrict)
target_link_libraries(korvelin_unit_tests PRIVATE korvelin_host GTest::gtest GTest::gtest_main)
target_compile_definitions(korvelin_unit_tests PRIVATE
  KORVELIN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  KORVELIN_VERSION="${PROJECT_VERSION}")
# One test per executable: each test of its own would be a start of Wine.
add_test(NAME windows.unit COMMAND korvelin_unit_tests)
set_tests_properties(windows.unit PROPERTIES FIXTURES_REQUIRED wine)

# korvelin.exe needs no DLL beyond the system's.
add_test(NAME windows.imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:korvelin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/imports.cmake)
