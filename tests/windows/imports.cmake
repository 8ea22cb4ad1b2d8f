# Fails unless the program imports system DLLs only: korvelin.exe is copied
# to a share as it is, with no C++ runtime beside it.
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -P imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${result}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}: is it a Windows executable?")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|user32|advapi32|shell32|ws2_32)\\.dll$"
     AND NOT lower MATCHES "^api-ms-win-[a-z0-9-]+\\.dll$")
    message(FATAL_ERROR "${PROGRAM} imports ${dll}, which is no system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
