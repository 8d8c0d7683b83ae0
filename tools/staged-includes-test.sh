#!/usr/bin/env bash
# Shows that the staged include folders make the layering a compile error:
# with the include folders a library is really built with, a file that
# includes a header of a folder above it, a board header or a front-end
# header does not compile, and one that includes what it may does. Run by
# CTest (staged_includes_refuse_what_sits_above).
#
# Usage: tools/staged-includes-test.sh CXX SRC TARGET=DIR[:DIR...]...
#   TARGET is rp_<layer> (RingPick's layers, in `ringpick_layers` order from
#   SRC/CMakeLists.txt), pc_programs or pc_platform; DIRs are its include
#   folders.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=include-paths.sh
source "$here/include-paths.sh"
cxx="$1"
src=$(realpath "$2")
shift 2
mapfile -t layers < <(CMakeListOf ringpick_layers "$src/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A includeFlags
for arg in "$@"; do
  flags=()
  IFS=: read -r -a dirs <<<"${arg#*=}"
  for dir in "${dirs[@]}"; do flags+=("-I$dir"); done
  includeFlags[${arg%%=*}]="${flags[*]}"
done

# A header of FOLDER to include: its first one by name.
HeaderOf() {
  local first
  first=$(find "$src/$1" -maxdepth 1 -name '*.h' | sort | head -n 1)
  [ -n "$first" ] || {
    echo "no header in $src/$1" >&2
    exit 2
  }
  echo "$1/$(basename "$first")"
}

# Compiler TARGET MODE FILE: runs the compiler over FILE with TARGET's
# include folders (-E: only as far as the includes; -fsyntax-only: all of it).
Compiler() {
  [ -n "${includeFlags[$1]:-}" ] || {
    echo "no include folders given for $1" >&2
    exit 2
  }
  # shellcheck disable=SC2086  # one flag per folder
  "$cxx" -std=c++20 "$2" ${includeFlags[$1]} "$3" -o /dev/null >"$work/out" 2>&1
}

failed=0
cases=0
# Expect TARGET HEADER yes|no: whether a file that includes HEADER gets past
# its includes with TARGET's folders (a refused include stops the compiler
# there, so preprocessing shows it without compiling every header).
Expect() {
  local target="$1" header="$2" want="$3" got
  cases=$((cases + 1))
  printf '#include "%s"\n' "$header" >"$work/probe.cpp"
  if Compiler "$target" -E "$work/probe.cpp"; then
    got=yes
  else
    got=no
    if ! grep -q "$header" "$work/out"; then
      echo "$target: including $header failed for another reason than the folder:" >&2
      cat "$work/out" >&2
      failed=1
      return
    fi
  fi
  if [ "$got" != "$want" ]; then
    echo "$target: including $header compiles: $got, expected: $want" >&2
    head -n 5 "$work/out" >&2
    failed=1
  fi
}

for ((i = 0; i < ${#layers[@]}; i++)); do
  target=rp_${layers[i]}
  for ((j = 0; j < ${#layers[@]}; j++)); do
    if [ "$j" -le "$i" ]; then want=yes; else want=no; fi
    Expect "$target" "$(HeaderOf "${layers[j]}")" "$want"
  done
  Expect "$target" pc/runtime/runtime.h yes
  Expect "$target" pc/board/machine.h no
  Expect "$target" pc/machine/cpu.h no
  Expect "$target" "$(HeaderOf console)" no
done
Expect pc_programs pc/programs/programs.h yes
Expect pc_programs pc/runtime/program.h yes
Expect pc_programs pc/dos/dos.h no
Expect pc_programs "$(HeaderOf "${layers[0]}")" no
Expect pc_platform pc/dos/dos.h yes
Expect pc_platform "$(HeaderOf "${layers[0]}")" no
Expect pc_platform "$(HeaderOf console)" no

# A real source of the second layer compiles whole as it is, and not once
# it includes a header of the layer above.
second=${layers[1]}
source_file=$(find "$src/$second" -maxdepth 1 -name '*.cpp' | sort | head -n 1)
planted="$work/$(basename "$source_file")"
cp "$source_file" "$planted"
cases=$((cases + 1))
if ! Compiler "rp_$second" -fsyntax-only "$planted"; then
  echo "rp_$second: ${source_file#"$src"/} does not compile as it is:" >&2
  head -n 5 "$work/out" >&2
  failed=1
fi
above=$(HeaderOf "${layers[2]}")
printf '#include "%s"\n' "$above" >>"$planted"
cases=$((cases + 1))
if Compiler "rp_$second" -fsyntax-only "$planted" || ! grep -q "$above" "$work/out"; then
  echo "rp_$second: ${source_file#"$src"/} still compiles with $above included" >&2
  failed=1
fi

[ "$failed" -eq 0 ] || exit 1
echo "the staged include folders decide all $cases cases as the layers say"
