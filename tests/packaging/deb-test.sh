#!/usr/bin/env bash
# The built Debian package: its fields and files, the program, manual page and
# examples as installed into a throwaway root, and lintian's verdict. Builds
# nothing: the package comes from the test packaging.build before it (the
# package target: `cmake --build --preset release --target package`).
#
#   deb-test.sh BUILD_DIR VERSION SOURCE_DIR BUILT_PROGRAM
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_DIR VERSION SOURCE_DIR BUILT_PROGRAM" >&2
  exit 2
fi
build=$1 version=$2 source=$3 built=$4
arch=$(dpkg --print-architecture)
deb="$build/korvelin_${version}_${arch}.deb"
if [ ! -f "$deb" ] || [ "$deb" -ot "$built" ]; then
  echo "FAIL: $deb is missing or older than the program;" \
    "build it with: cmake --build --preset release --target package" \
    "(ctest runs packaging.build first)"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect() {  # expect WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Control fields -------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect "Package" korvelin "$(field Package)"
expect "Version" "$version" "$(field Version)"
expect "Architecture" "$arch" "$(field Architecture)"
expect "Section" utils "$(field Section)"
expect "Priority" optional "$(field Priority)"
# The program is static; the PAM hook needs the C library, for NSS.
[[ $(field Depends) =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] ||
  fail "Depends is not the C library alone: $(field Depends)"
expect "Pre-Depends" "" "$(field Pre-Depends)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
  fail "Maintainer is not 'Name <address>': $(field Maintainer)"
description=$(field Description)
synopsis=${description%%$'\n'*}
[[ $synopsis == *login*news* ]] || fail "the synopsis does not say what it is for: $synopsis"
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "no extended description"

# --- Files ----------------------------------------------------------------
listing=$(dpkg-deb -c "$deb")
if grep -v '^[-d][rwx-]\{9\} root/root ' <<<"$listing"; then
  fail "entries not owned by root/root"
fi
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' <<<"$listing" | sort -k2)
expect "the files and their modes" "-rwxr-xr-x usr/bin/korvelin
-rwxr-xr-x usr/lib/korvelin/desktop-session
-rwxr-xr-x usr/lib/korvelin/news
-rwxr-xr-x usr/lib/korvelin/pam-session
-rwxr-xr-x usr/lib/korvelin/protect
-rw-r--r-- usr/share/doc/korvelin/README.md
-rw-r--r-- usr/share/doc/korvelin/changelog.gz
-rw-r--r-- usr/share/doc/korvelin/copyright
-rw-r--r-- usr/share/doc/korvelin/docs/locking.md
-rw-r--r-- usr/share/doc/korvelin/docs/windows.md
-rw-r--r-- usr/share/doc/korvelin/examples/logon-window.js
-rw-r--r-- usr/share/doc/korvelin/examples/logon.cmd
-rw-r--r-- usr/share/korvelin/korvelin-news.desktop
-rw-r--r-- usr/share/korvelin/profile.sh
-rw-r--r-- usr/share/lintian/overrides/korvelin
-rw-r--r-- usr/share/man/man1/korvelin.1.gz
-rw-r--r-- usr/share/pam-configs/korvelin" "$files"
if awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing" | grep .; then
  fail "directories that are not 755"
fi

root="$work/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/korvelin"
doc="$root/usr/share/doc/korvelin"

# --- The installed program ------------------------------------------------
if readelf -d "$program" | grep -q NEEDED; then
  fail "the program needs shared libraries: $(readelf -d "$program" | grep NEEDED)"
fi
expect "--version" "korvelin $version" "$("$program" --version)"
set +e
"$program" --help >"$work/help"
help_status=$?
"$program" '/?' >"$work/slash-help"
slash_status=$?
set -e
expect "--help exit status" 0 "$help_status"
expect "/? exit status" 10 "$slash_status"
cmp -s "$work/help" "$source/tests/data/help-utf8.txt" || fail "--help is not the main help screen in UTF-8"
cmp -s "$work/slash-help" "$source/tests/data/help.bin" || fail "/? is not the main help screen"

mkdir "$work/shared"
(
  cd "$work/shared"
  "$program" /R /Q
  for expected in 1 1 0; do
    set +e
    output=$("$program" /Q jsmith)
    status=$?
    set -e
    expect "login check" "$expected" "$status"
    expect "quiet login output" "" "$output"
  done
  [ "$failures" -eq 0 ]
) || fail "the login checks (above)"

# --- Manual page ----------------------------------------------------------
for page in "$source/man/korvelin.1" "$root/usr/share/man/man1/korvelin.1.gz"; do
  for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    expect "man --warnings for $page in $locale" "" "$warnings"
  done
done
cmp -s "$source/man/korvelin.1" <(zcat "$root/usr/share/man/man1/korvelin.1.gz") ||
  fail "the installed manual page is not man/korvelin.1"
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/korvelin.1.gz" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "CONFIGURATION FILE" FILES "EXIT STATUS" \
  ENVIRONMENT EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$page" || fail "the manual page has no $section"
done
grep -q "^korvelin $version " <<<"$(tail -n 1 <<<"$page")" ||
  fail "the manual page is not of version $version: $(tail -n 1 <<<"$page")"
exit_status=$(sed -n '/^EXIT STATUS$/,/^ENVIRONMENT$/p' <<<"$page")
for code in 0 1 2 10 11 12 255 3 4 5 6 8 33 36 50 59 64 87 100 101 103 150 151 162; do
  grep -Eq "^ {7}$code( |$)" <<<"$exit_status" || fail "EXIT STATUS does not list $code"
done
# 2 is both the program's own code and an I/O error number.
[ "$(grep -Ec '^ {7}2( |$)' <<<"$exit_status")" -eq 2 ] || fail "EXIT STATUS lists 2 once only"
for flag in --help --version; do
  grep -q -- "$flag" <<<"$page" || fail "the manual page does not mention $flag"
done

# --- Documents and examples -----------------------------------------------
expect "changelog entry" "korvelin ($version) unstable; urgency=medium" \
  "$(zcat "$doc/changelog.gz" | head -n 1)"
head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
for document in README.md docs/locking.md docs/windows.md; do
  cmp -s "$doc/$document" "$source/$document" || fail "the installed $document is not $document"
done
for example in "$doc/examples/logon.cmd" "$doc/examples/logon-window.js" \
  "$root/usr/share/korvelin/profile.sh" "$root/usr/share/korvelin/korvelin-news.desktop"; do
  cmp -s "$example" "$source/examples/${example##*/}" ||
    fail "the installed $example is not examples/${example##*/}"
done
for shell in dash bash; do
  for script in "$root/usr/share/korvelin/profile.sh" "$root/usr/lib/korvelin/news" \
    "$root/usr/lib/korvelin/desktop-session" "$root/usr/lib/korvelin/protect"; do
    "$shell" -n "$script" || fail "$script does not parse in $shell"
  done
done
for script in news desktop-session protect; do
  cmp -s "$root/usr/lib/korvelin/$script" "$source/login/$script" ||
    fail "the installed $script is not login/$script"
done
# The hook: a program that needs the C library alone (and its loader), and answers nothing
# but an opening session.
hook="$root/usr/lib/korvelin/pam-session"
libraries=$(readelf -d "$hook" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' | sort -u)
expect "the hook's libraries" "libc.so.6" "$libraries"
expect "the hook at a closing session: nothing, and 0" "0" "$(env -i PAM_TYPE=close_session "$hook" 2>&1; echo $?)"
# The pam-auth-update profile: off until enabled, for interactive sessions.
profile="$root/usr/share/pam-configs/korvelin"
expect "the profile's Default" "Default: no" "$(grep '^Default:' "$profile")"
expect "the profile's sessions" "Session-Interactive-Only: yes" \
  "$(grep '^Session-Interactive-Only:' "$profile")"
grep -qP '^\toptional\tpam_exec\.so type=open_session stdout quiet /usr/lib/korvelin/pam-session$' "$profile" ||
  fail "the profile's line is not the hook's: $(cat "$profile")"
# Removing the package takes the line out of the common PAM files.
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./prerm ||
  fail "the package has no prerm"
grep -q '^  pam-auth-update --package --remove korvelin$' "$work/prerm" ||
  fail "prerm does not remove the PAM profile"
if command -v desktop-file-validate >/dev/null; then
  report=$(desktop-file-validate "$root/usr/share/korvelin/korvelin-news.desktop" 2>&1) ||
    fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
fi
# cmd.exe wants CR LF; a batch file with bare LF mis-reads labels.
if grep -q $'[^\r]$' "$doc/examples/logon.cmd"; then
  fail "logon.cmd has lines without CR LF"
fi

# --- The PAM profile through pam-auth-update --------------------------------
# As the package's install and prerm run it, on private copies of the PAM
# files in a mount namespace (root only): off after install, in
# common-session alone once enabled, gone after the removal.
if [ "$(id -u)" -eq 0 ] && command -v pam-auth-update >/dev/null &&
  unshare --mount --propagation private true 2>/dev/null; then
  mkdir "$work/pam"
  # shellcheck disable=SC2016 # expanded by the inner bash
  pam_lines=$(unshare --mount --propagation private bash -c '
    set -e
    profile=$1 work=$2 prerm=$3
    cp -a /etc/pam.d "$work/pam.d"
    cp -a /var/lib/pam "$work/state"
    cp -a /usr/share/pam-configs "$work/configs"
    cp "$profile" "$work/configs/korvelin"
    mount --bind "$work/pam.d" /etc/pam.d
    mount --bind "$work/state" /var/lib/pam
    mount --bind "$work/configs" /usr/share/pam-configs
    export DEBIAN_FRONTEND=noninteractive
    count() { printf "%s %s " "$1" "$(cat /etc/pam.d/common-session* | grep -c pam-session || :)"; }
    pam-auth-update --package
    count installed
    pam-auth-update --enable korvelin
    count enabled
    grep -c pam-session /etc/pam.d/common-session-noninteractive || :
    sh "$prerm" remove
    count removed' - "$profile" "$work/pam" "$work/prerm" 2>&1)
  expect "the hook's lines in the PAM files" "installed 0 enabled 1 0
removed 0 " "$pam_lines"
else
  echo "note: not root, or no pam-auth-update or mount namespace: the PAM profile is not enabled for real"
fi

# --- lintian --------------------------------------------------------------
if command -v lintian >/dev/null; then
  report=$(lintian --info --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
  printf 'lintian:\n%s\n' "${report:-(nothing to report)}"
  if grep -q '^E:' <<<"$report"; then fail "lintian reports errors"; fi
else
  fail "lintian is not installed (scripts/deps --tests installs it)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "The package is sound."
