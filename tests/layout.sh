#!/usr/bin/env bash
# No include in src/ runs upward: each folder includes only itself and the
# floors below it, as src/CMakeLists.txt links them (docs/development.md,
# "Source layout").
#
#   layout.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
src=$(cd "$1" && pwd)/src

floor2="platform calendar cmdline util"
declare -A may=(
  [util]="util"
  [platform]="platform util"
  [calendar]="calendar util"
  [cmdline]="cmdline util"
  [core]="core $floor2"
  [userfile]="userfile core $floor2"
  [app/setup]="app/setup core $floor2"
  [app/tasks]="app/tasks app/setup userfile core $floor2"
  [app]="app app/setup app/tasks userfile core $floor2"
)

# The folder a path (relative to src/) belongs to: app's two subfolders are
# folders of their own, the hosts' folders are the platform's.
folder() {
  case "$1" in
    app/setup/*) echo app/setup ;;
    app/tasks/*) echo app/tasks ;;
    */*) echo "${1%%/*}" ;;
    *) echo "(top)" ;;
  esac
}

mapfile -t files < <(cd "$src" && find . \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "no sources under $src" >&2
  exit 2
fi

status=0
checked=0
for file in "${files[@]}"; do
  from=$(folder "$file")
  allowed=${may[$from]-}
  if [ -z "$allowed" ]; then
    echo "src/$file: in no known folder" >&2
    status=1
    continue
  fi
  while IFS=: read -r line text; do
    target=${text#*\"}
    target=${target%%\"*}
    to=$(folder "$target")
    checked=$((checked + 1))
    if [[ " $allowed " != *" $to "* ]]; then
      echo "src/$file:$line: includes $target: $from may include only $allowed" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$file" || true)
done
echo "$checked includes in ${#files[@]} files checked"
exit $status
