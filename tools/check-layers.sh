#!/usr/bin/env bash
# RingPick's folders form a stack, lowest first, on top of the simulated PC
# (src/pc). A folder may include its own headers and those of the folders
# below it, never one above, and never the front end (console/, cfgtool/,
# apps/): that is what keeps the folders free of include loops. The PC
# includes none of them. Includes are read as the compiler finds them, so a
# path through "../" counts as the folder it reaches. The stack is the one the
# build uses (`set(ringpick_layers ...)` in src/CMakeLists.txt). Run by CTest
# (include_layers); takes the source folder, src/ by default. Prints every
# include that reaches up and fails if there is one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=include-paths.sh
source "$here/include-paths.sh"
src=$(realpath "${1:-$here/../src}")
mapfile -t layers < <(CMakeListOf ringpick_layers "$src/CMakeLists.txt")
front=(console cfgtool apps)
if [ "${#layers[@]}" -eq 0 ]; then
  echo "check-layers: no set(ringpick_layers ...) in $src/CMakeLists.txt" >&2
  exit 2
fi

status=0

# Prints each include of a file in FOLDER (searched to any depth) that
# reaches one of the folders after it, and fails when there is one.
ReachesUp() {
  local folder="$1" name="$2" file line path target found=0
  shift 2
  local above=("$@")
  while IFS= read -r file; do
    while IFS=: read -r line path; do
      target=${path%%/*}
      [[ "$path" == ../* ]] && target=$(basename "$(dirname "$path")")
      [[ " ${above[*]} " == *" $target "* ]] || continue
      text=$(sed -n "${line}p" "$file")
      echo "${file#"$src"/}:$line: $name includes $target, which sits above it: $text"
      found=1
    done < <(IncludesOf "$file" "$src")
  done < <(find "$src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  return $found
}

for ((i = 0; i < ${#layers[@]}; i++)); do
  folder=${layers[i]}
  if [ ! -d "$src/$folder" ]; then
    echo "check-layers: no folder $src/$folder" >&2
    exit 2
  fi
  ReachesUp "$folder" "$folder" "${layers[@]:i+1}" "${front[@]}" || status=1
done
# The PC sits below every program and the front end.
if [ -d "$src/pc" ]; then
  ReachesUp pc "the PC" "${layers[@]}" "${front[@]}" || status=1
fi

if [ $status -ne 0 ]; then
  echo "check-layers: the stack is pc ${layers[*]} (each may include only those before it;" \
    "none the front end: ${front[*]})" >&2
fi
exit $status
