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
// The news file is shown as the Linux front ends show it: UTF-8, with or
// without a byte-order mark, as it is, and any other file as code page 437
// (a DOS news file). Windows Script Host reads files only in the Windows
// (ANSI) code page, so the bytes are taken back from that reading where the
// code page is 1252 (Western Windows, and Wine); under any other, the ANSI
// reading is shown as it is. The console's "type" shows the OEM code page
// instead: keep the news in ASCII for logon.cmd's console mode.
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

// Code page 1252's letters at 0x80-0x9F, whose bytes differ from their code
// (the five it leaves undefined read back as themselves).
var CP1252_HIGH = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039" +
                  "\u0152\u008d\u017d\u008f\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014" +
                  "\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
var CP437_HIGH = "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef" +
                 "\u00ee\u00ec\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9" +
                 "\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192\u00e1\u00ed\u00f3\u00fa" +
                 "\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb" +
                 "\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557" +
                 "\u255d\u255c\u255b\u2510\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f" +
                 "\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567\u2568\u2564\u2565\u2559" +
                 "\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580" +
                 "\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4" +
                 "\u221e\u03c6\u03b5\u2229\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248" +
                 "\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0";

function ansiCodePage() {
  try {
    return String(shell.RegRead("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage\\ACP"));
  } catch (e) {
    return "";
  }
}

// The file's bytes, from its reading in code page 1252; null for a letter
// that code page cannot have given.
function bytesOf(text) {
  var bytes = [];
  for (var i = 0; i < text.length; i++) {
    var code = text.charCodeAt(i);
    if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) {
      bytes.push(code);
    } else {
      var high = CP1252_HIGH.indexOf(text.charAt(i));
      if (high < 0) return null;
      bytes.push(0x80 + high);
    }
  }
  return bytes;
}

// UTF-8 (a byte-order mark dropped), or null where the bytes are not UTF-8.
function fromUtf8(bytes) {
  var out = [], i = bytes.length >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
  while (i < bytes.length) {
    var b = bytes[i], need, code;
    if (b < 0x80) { out.push(String.fromCharCode(b)); i++; continue; }
    if (b >= 0xc2 && b <= 0xdf) { need = 1; code = b & 0x1f; }
    else if (b >= 0xe0 && b <= 0xef) { need = 2; code = b & 0x0f; }
    else if (b >= 0xf0 && b <= 0xf4) { need = 3; code = b & 0x07; }
    else return null;
    for (var k = 1; k <= need; k++) {
      var next = bytes[i + k];
      if (next === undefined || (next & 0xc0) != 0x80) return null;
      code = code * 64 + (next & 0x3f);
    }
    if ((need == 2 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
        (need == 3 && (code < 0x10000 || code > 0x10ffff))) return null;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push(String.fromCharCode(0xd800 + (code >> 10), 0xdc00 + (code & 0x3ff)));
    } else {
      out.push(String.fromCharCode(code));
    }
    i += need + 1;
  }
  return out.join("");
}

function fromCp437(bytes) {
  var out = [];
  for (var i = 0; i < bytes.length; i++) {
    out.push(bytes[i] < 0x80 ? String.fromCharCode(bytes[i]) : CP437_HIGH.charAt(bytes[i] - 0x80));
  }
  return out.join("");
}

// The text as the Linux front ends show it: CRs, the DOS end-of-file mark and
// NULs dropped.
function decode(text) {
  var bytes = ansiCodePage() == "1252" ? bytesOf(text) : null;
  if (bytes) text = fromUtf8(bytes) || fromCp437(bytes);
  return text.replace(/[\r\x1a\x00]/g, "");
}

function shorten(text, path) {
  var lines = text.replace(/\s+$/, "").split(/\n/);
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
    text = decode(readNews(path));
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
