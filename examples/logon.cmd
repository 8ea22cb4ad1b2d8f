@echo off
rem logon.cmd: show the Korvelin news from a Windows logon script.
rem
rem Runs "korvelin /Q USERNAME" in the shared directory and types the news
rem file when the answer is 1. "if errorlevel N" is true for N and for every
rem code above it, so the codes are tested from the top down: 2 and above
rem first ("could not decide"), then 1. A missing program or directory
rem leaves the logon as it was, without a message on the screen.
setlocal

rem Settings: the shared directory (with Korvelin.usr and Korvelin.ini, and
rem korvelin.exe unless it is on the PATH) and the news file in it.
set KORVELIN_DIR=\\server\korvelin
set KORVELIN_NEWS=Korvelin.txt

rem pushd maps a UNC path to a free drive letter; popd gives it back.
rem Failures are tested with "if errorlevel", not with || and &&: every
rem cmd honours it (Wine's, where the sample is tested, ignores ||).
rem An empty name is a user of its own to the program: never pass one.
if "%USERNAME%"=="" goto end
pushd "%KORVELIN_DIR%" 2>nul
if errorlevel 1 goto unreachable
where /q korvelin.exe
if errorlevel 1 goto done
korvelin.exe /Q "%USERNAME%"
if errorlevel 2 goto newserror
if errorlevel 1 if exist "%KORVELIN_NEWS%" type "%KORVELIN_NEWS%"
goto done

:newserror
rem Skip the news; leave a line for the administrator in the event log.
rem (The source "Korvelin" is registered by the first eventcreate run as
rem administrator; until then this fails quietly.)
eventcreate /T WARNING /ID 100 /L APPLICATION /SO Korvelin /D "korvelin exit code %ERRORLEVEL% for %USERNAME%" >nul 2>&1
goto done

:unreachable
eventcreate /T WARNING /ID 101 /L APPLICATION /SO Korvelin /D "shared directory %KORVELIN_DIR% not reachable for %USERNAME%" >nul 2>&1
goto end

:done
popd
:end
endlocal
