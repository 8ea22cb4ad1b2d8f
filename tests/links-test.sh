#!/usr/bin/env bash
# links.sh on a small tree of its own: each kind of broken link is reported,
# once, and nothing that GitHub would follow is (a heading's code, a repeated
# heading, a non-ASCII heading, an image with a title, links inside code).
#
#   links-test.sh LINKS_SCRIPT
set -euo pipefail
links=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/docs"
touch "$work/LICENSE"
printf '# How a run waits\n' >"$work/docs/a.md"
cat >"$work/README.md" <<'EOF'
# Top
## The configuration file `Korvelin.ini`
## Write lock held (µs)
## Top
[good](docs/a.md#how-a-run-waits) [good](#the-configuration-file-korvelinini)
[good](#write-lock-held-µs) [good](#top-1) ![good](docs/a.md "title")
[web](https://example.org/nowhere) `[code](code.md)`
```
[fenced](fenced.md)
```
[bad](docs/a.md#no-such) [bad](docs/missing.md) [bad](#top-2) [bad](LICENSE#x)
EOF

set +e
report=$(bash "$links" "$work")
status=$?
set -e
expected="FAIL: README.md: (docs/a.md#no-such): ./docs/a.md has no heading #no-such
FAIL: README.md: (docs/missing.md): no such file ./docs/missing.md
FAIL: README.md: (#top-2): README.md has no heading #top-2
FAIL: README.md: (LICENSE#x): an anchor into a file that is not Markdown
4 broken links of 9"
if [ "$status" -ne 1 ] || [ "$report" != "$expected" ]; then
  echo "FAIL: links.sh ended $status and said:"
  printf '%s\n' "$report"
  echo "expected it to end 1 and say:"
  printf '%s\n' "$expected"
  exit 1
fi
echo "links.sh reports each broken link and only those."
