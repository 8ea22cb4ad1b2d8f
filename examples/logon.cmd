@echo off
rem logon.cmd: show the Korvelin news from a Windows logon script.
rem
rem Runs "korvelin /Q USERNAME" in the shared directory and shows the news
rem file when the answer is 1: in a window of its own (logon-window.js,
rem beside this script), or typed into the script's console. Codes of 2 and
rem above mean "could not decide": they are tested first, and never taken
rem for 1. A missing program or directory leaves the logon as it was,
rem without a message on the screen.
setlocal

rem Settings (each "set" quoted whole, so that a & or ) in a value stays
rem text): the shared directory (with Korvelin.usr and Korvelin.ini, and
rem korvelin.exe unless it is on the PATH) and the news file in it.
set "KORVELIN_DIR=\\server\korvelin"
set "KORVELIN_NEWS=Korvelin.txt"
rem How the news shows. "window": a message box, which appears on the desktop
rem even when the logon script runs hidden (as Windows runs Group Policy logon
rem scripts unless told otherwise) and stays after the script has ended; the
rem script does not wait for it. "console": typed into the script's console,
rem which only shows when the script runs visible and closes when it ends;
rem for a script run in a console that stays. Never both: a visible script
rem would show the news twice.
set "KORVELIN_SHOW=window"

rem pushd maps a UNC path to a free drive letter; popd gives it back.
rem Failures are tested with "if errorlevel", not with || and &&: every
rem cmd honours it (Wine's, where the sample is tested, ignores ||).
rem An empty name is a user of its own to the program: never pass one.
if "%USERNAME%"=="" goto end
pushd "%KORVELIN_DIR%" 2>nul
if errorlevel 1 goto unreachable
where /q korvelin.exe
if errorlevel 1 goto done
rem What the program prints (with /Q only a runtime error line) goes to a
rem file of the user's, never to the screen, and into the event log below.
set "KORVELIN_OUT=%TEMP%\korvelin-logon.txt"
korvelin.exe /Q "%USERNAME%" >"%KORVELIN_OUT%" 2>&1
rem (Kept at once: in a .cmd script "set" itself sets the errorlevel to 0.)
set "KORVELIN_CODE=%ERRORLEVEL%"
if %KORVELIN_CODE% GEQ 2 goto newserror
if %KORVELIN_CODE% EQU 1 if exist "%KORVELIN_NEWS%" goto shownews
goto done

:shownews
if /i "%KORVELIN_SHOW%"=="console" goto typenews
rem "start" returns at once: the window stays, the logon goes on. wscript is
rem looked for first, for "start" reports a missing program in a message box
rem that waits for the user. The file is named by the shared directory, not
rem by the drive letter pushd lent (popd takes it back while the window
rem reads), and the window's script runs in the TEMP directory, holding none.
rem The engine is the one of .js files, JScript: sites that make .js files
rem open in Notepad change what a double click does, not that.
where /q wscript.exe
if errorlevel 1 goto nowindow
if not exist "%~dp0logon-window.js" goto nowindow
start "" /d "%TEMP%" wscript.exe //nologo "%~dp0logon-window.js" "%KORVELIN_DIR%\%KORVELIN_NEWS%" <nul >nul 2>&1
goto done

:nowindow
rem No window to be had: type the news for a visible console, and log it.
type "%KORVELIN_NEWS%"
eventcreate /T WARNING /ID 102 /L APPLICATION /SO Korvelin /D "no news window for %USERNAME%: wscript.exe or %~dp0logon-window.js missing" >nul 2>&1
goto done

:typenews
type "%KORVELIN_NEWS%"
goto done

:newserror
rem Skip the news; leave a line for the administrator in the event log,
rem with the program's reason: its runtime error line, or for a mistake in
rem Korvelin.ini (11) the check's line for it (korvelin --check changes
rem nothing). Quotes in it become apostrophes, so that it stays one
rem argument. (The source "Korvelin" is registered by the first eventcreate
rem run as administrator; until then this fails quietly.)
if %KORVELIN_CODE% EQU 11 korvelin.exe --check "%USERNAME%" 2>nul | find "  line " >"%KORVELIN_OUT%" 2>nul
set KORVELIN_DETAIL=
set /p KORVELIN_DETAIL=<"%KORVELIN_OUT%"
if defined KORVELIN_DETAIL set "KORVELIN_DETAIL=: %KORVELIN_DETAIL:"='%"
eventcreate /T WARNING /ID 100 /L APPLICATION /SO Korvelin /D "korvelin exit code %KORVELIN_CODE% for %USERNAME%%KORVELIN_DETAIL%" >nul 2>&1
goto done

:unreachable
eventcreate /T WARNING /ID 101 /L APPLICATION /SO Korvelin /D "shared directory %KORVELIN_DIR% not reachable for %USERNAME%" >nul 2>&1
goto end

:done
if defined KORVELIN_OUT del "%KORVELIN_OUT%" >nul 2>&1
popd
:end
endlocal
