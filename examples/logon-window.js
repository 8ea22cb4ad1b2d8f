// logon-window.js: shows the Korvelin news in a window, for logon.cmd.
//
//   wscript.exe //nologo logon-window.js NEWSFILE
//
// A logon script runs hidden unless Group Policy shows it, and a console
// that is shown closes when the script ends, so news typed into it is gone
// at once. A message box of its own appears on the desktop either way and
// stays until the user closes it; logon.cmd starts this script with "start"
// and ends without waiting for it.
//
// Why Windows Script Host and JScript: wscript.exe, jscript.dll and the
// WScript.Shell and Scripting.FileSystemObject objects come with every
// Windows from 7 and Server 2008 R2 to 11 and Server 2025, Home editions
// included, and Wine runs them. Microsoft is deprecating VBScript, not
// JScript. msg.exe is missing on Home editions and sends to a session, not a
// window of the script's; mshta needs the Internet Explorer engine that
// newer Windows are dropping and that Wine has only with Gecko; PowerShell
// opens a console window of its own, may be blocked by execution policy,
// and is missing in Wine. wscript, unlike cscript, makes no console window.
//
// The news file is read in the Windows (ANSI) code page, as Notepad reads
// and writes "ANSI" text. The console's "type" shows the OEM code page (437
// in the US) instead: the two agree on ASCII, so keep the news in ASCII, or
// save it as ANSI when it has national letters. (Windows Script Host has
// no reader for the OEM code page or for UTF-8.)
//
// Whatever fails (no file, no access, no desktop to show on) ends the script
// quietly, with a line in the event log like logon.cmd's: never a script
// error box, never a wait.

var TITLE = "Korvelin news";
var MB_ICONINFORMATION = 64, MB_TOPMOST = 0x40000;  // OK is the only button
// A box taller than the screen would hide its OK button: longer news is cut,
// with the file named for the rest.
var MAX_LINES = 40;

var shell = null;
try {
  shell = new ActiveXObject("WScript.Shell");
} catch (e) {
}

// As logon.cmd does it: eventcreate with the source Korvelin, hidden (waited
// for: nothing else waits here); where it cannot run (no such program, no
// right), nothing.
// Through cmd, for Run itself would report a missing program in a message
// box; in the one argument, quotes become apostrophes, and % and line
// breaks (which cmd would take for its own) blanks.
function logEvent(message) {
  try {
    var user = shell.ExpandEnvironmentStrings("%USERNAME%");
    var detail = (message + " for " + user).replace(/"/g, "'").replace(/[%\r\n]/g, " ");
    shell.Run('%ComSpec% /c eventcreate /T WARNING /ID 102 /L APPLICATION /SO Korvelin /D "' +
              detail + '" >nul 2>&1', 0, true);
  } catch (e) {
  }
}

function readNews(path) {
  var files = new ActiveXObject("Scripting.FileSystemObject");
  var ForReading = 1, TristateFalse = 0;  // TristateFalse: the ANSI code page
  var stream = files.OpenTextFile(path, ForReading, false, TristateFalse);
  try {
    return stream.AtEndOfStream ? "" : stream.ReadAll();
  } finally {
    stream.Close();
  }
}

function shorten(text, path) {
  var lines = text.replace(/\s+$/, "").split(/\r?\n/);
  if (lines.length <= MAX_LINES) return lines.join("\r\n");
  return lines.slice(0, MAX_LINES).join("\r\n") + "\r\n\r\n(More in " + path + ")";
}

function main() {
  if (!shell) return;
  if (WScript.Arguments.length != 1) {
    logEvent("news window: usage: logon-window.js NEWSFILE");
    return;
  }
  var path = WScript.Arguments(0), text;
  try {
    text = readNews(path);
  } catch (e) {
    logEvent("news window: cannot read " + path + ": " + e.message);
    return;
  }
  if (/^\s*$/.test(text)) return;  // as "type" shows an empty file: nothing
  try {
    shell.Popup(shorten(text, path), 0, TITLE, MB_ICONINFORMATION + MB_TOPMOST);
  } catch (e) {
    logEvent("news window: cannot show " + path + ": " + e.message);
  }
}

main();
