#!/usr/bin/env bash
# Every relative link in the project's Markdown files points at a file that
# exists, and every #anchor at a heading of that file (GitHub's rule: lower
# case, punctuation dropped, blanks as hyphens, -1, -2 ... for repeats).
# Links inside code are not links; web addresses are not checked.
#
#   links.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C.UTF-8

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
source=$(cd "$1" && pwd)

# The Markdown files of the source, not of builds or the demo directory.
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
  mapfile -t files < <(git -C "$source" ls-files --cached --others --exclude-standard -- '*.md')
else
  mapfile -t files < <(cd "$source" && find . -name '*.md' -not -path './build*' -not -path './demo/*' \
    -not -path './.git/*' | sed 's|^\./||')
fi

# The text of a file outside fenced code blocks.
unfenced() {
  # shellcheck disable=SC2016 # Markdown's backquotes, not a command
  sed -e '/^ *```/,/^ *```/d' "$1"
}
# ... and outside code spans.
prose() {
  # shellcheck disable=SC2016 # Markdown's backquotes, not a command
  unfenced "$1" | sed -e 's/`[^`]*`//g'
}

# The anchors of a file's headings, one a line; a heading's code counts.
anchors() {
  unfenced "$1" | sed -n 's/^#\{1,6\} \+//p' | sed -e 's/ *#* *$//' -e 's/.*/\L&/' \
    -e 's/[^[:alnum:] _-]//g' -e 's/ /-/g' |
    awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

failures=0
checked=0
for file in "${files[@]}"; do
  [ -f "$source/$file" ] || continue
  dir=$(dirname "$file")
  # Inline links and images: ](target) or ](target "title").
  while IFS= read -r target; do
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    checked=$((checked + 1))
    path=${target%%#*}
    anchor=
    [[ $target == *#* ]] && anchor=${target#*#}
    if [ -z "$path" ]; then
      resolved=$file
    else
      resolved=$dir/$path
    fi
    if [ ! -e "$source/$resolved" ]; then
      echo "FAIL: $file: ($target): no such file $resolved"
      failures=$((failures + 1))
      continue
    fi
    if [ -n "$anchor" ]; then
      if [[ $resolved != *.md ]] || [ -d "$source/$resolved" ]; then
        echo "FAIL: $file: ($target): an anchor into a file that is not Markdown"
        failures=$((failures + 1))
      elif ! anchors "$source/$resolved" | grep -qxF -- "$anchor"; then
        echo "FAIL: $file: ($target): $resolved has no heading #$anchor"
        failures=$((failures + 1))
      fi
    fi
  done < <(prose "$source/$file" | grep -o '\]([^)]*)' | sed -e 's/^](//' -e 's/)$//' -e 's/ .*//')
done

if [ "$checked" -eq 0 ]; then
  echo "FAIL: no relative link found in ${#files[@]} Markdown files"
  exit 1
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures broken links of $checked"
  exit 1
fi
echo "All $checked relative links of ${#files[@]} Markdown files resolve."
