#!/usr/bin/env bash
# RingPick's folders form a stack, lowest first. A folder may include its own
# headers and those of the folders below it, never one above: that is what
# keeps the folders free of include loops. Run by CTest (include_layers);
# takes the source folder, src/ by default. Prints every include that reaches
# up and fails if there is one.
set -euo pipefail

src="${1:-$(dirname "$0")/../src}"
layers=(base screen popup dialing resident startup)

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
  above=("${layers[@]:i+1}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(IFS='|'; echo "${above[*]}"))/"
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    target=$(echo "$text" | sed -E 's/.*[\"<]([a-z_]+)\/.*/\1/')
    echo "${file#"$src"/}:$line: $folder includes $target, which sits above it: $text"
    status=1
  done < <(grep -rnE "$pattern" "$src/$folder" --include='*.h' --include='*.cpp' || true)
done

if [ $status -ne 0 ]; then
  echo "check-layers: the stack is ${layers[*]} (each may include only those before it)" >&2
fi
exit $status
