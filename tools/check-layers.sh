#!/usr/bin/env bash
# RingPick's folders form a stack, lowest first. A folder may include its own
# headers and those of the folders below it, never one above, and never the
# front end (console/, cfgtool/, apps/): that is what keeps the folders free of
# include loops. Includes are read as the compiler finds them, so a path
# through "../" counts as the folder it reaches. Run by CTest
# (include_layers); takes the source folder, src/ by default. Prints every
# include that reaches up and fails if there is one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=include-paths.sh
source "$here/include-paths.sh"
src=$(realpath "${1:-$here/../src}")
layers=(base screen popup dialing resident startup)
front=(console cfgtool apps)

status=0

# Every folder the ringpick library is built from must have its place in the
# stack, or its includes would go unchecked.
if [ -f "$src/CMakeLists.txt" ]; then
  glob=$(sed -n 's/^ringpick_glob(ringpick_sources \(.*\))$/\1/p' "$src/CMakeLists.txt")
  if [ -z "$glob" ]; then
    echo "check-layers: no ringpick_glob(ringpick_sources ...) in $src/CMakeLists.txt" >&2
    exit 2
  fi
  for dir in $glob; do
    if [[ " ${layers[*]} " != *" $dir "* ]]; then
      echo "check-layers: $dir is built into ringpick but has no place in the stack" >&2
      status=1
    fi
  done
fi

for ((i = 0; i < ${#layers[@]}; i++)); do
  folder=${layers[i]}
  if [ ! -d "$src/$folder" ]; then
    echo "check-layers: no folder $src/$folder" >&2
    exit 2
  fi
  above=("${layers[@]:i+1}" "${front[@]}")
  while IFS= read -r file; do
    while IFS=: read -r line path; do
      target=${path%%/*}
      # A path that leaves the source folder names the folder it lands in.
      [[ "$path" == ../* ]] && target=$(basename "$(dirname "$path")")
      [[ " ${above[*]} " == *" $target "* ]] || continue
      text=$(sed -n "${line}p" "$file")
      echo "${file#"$src"/}:$line: $folder includes $target, which sits above it: $text"
      status=1
    done < <(IncludesOf "$file" "$src")
  done < <(find "$src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ $status -ne 0 ]; then
  echo "check-layers: the stack is ${layers[*]} (each may include only those before it;" \
    "none the front end: ${front[*]})" >&2
fi
exit $status
