#!/usr/bin/env bash
# RingPick and the built-in programs reach the platform only through
# interrupts, ports, far calls and memory, as a real resident program does,
# by way of their run time. This check fails when a program's code includes a
# platform header outside the program floor or names the machine's internals
# (the machine, its code map, event log, scheduler or port bus). Includes are
# read as the compiler finds them ("../pc/board/machine.h",
# "pc/runtime/../board/machine.h"), and names are found without their
# namespace (a `using namespace pc` or an alias) and with spaces before the
# call's parenthesis.
#
# Usage: tools/check-platform-boundary.sh [SOURCE_ROOT]
# The folders and the floor are the build's (src/CMakeLists.txt):
# `ringpick_layers`, `builtin_program_folders` (which may also include each
# other) and `program_floor` (a folder there stands for every file in it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=include-paths.sh
source "$here/include-paths.sh"
root="${1:-$here/..}"
src=$(realpath "$root/src")

cmake_lists="$src/CMakeLists.txt"
mapfile -t floor < <(CMakeListOf program_floor "$cmake_lists")
mapfile -t layers < <(CMakeListOf ringpick_layers "$cmake_lists")
mapfile -t builtin < <(CMakeListOf builtin_program_folders "$cmake_lists")
if [ "${#floor[@]}" -eq 0 ] || [ $((${#layers[@]} + ${#builtin[@]})) -eq 0 ]; then
  echo "check-platform-boundary: no program_floor, ringpick_layers or builtin_program_folders" \
    "in $cmake_lists" >&2
  exit 2
fi
allowed=()
for entry in "${floor[@]}"; do
  if [[ "$entry" == *.h ]]; then allowed+=("$entry"); else allowed+=("$entry/*"); fi
done
builtin_allowed=()
for entry in "${builtin[@]}"; do builtin_allowed+=("$entry/*"); done

# The machine's internals by name, in code (comments are not read).
forbidden_names='\b(Machine|Cpu|CodeMap|EventLog|Scheduler|IoBus|Component|ProgramRegistry)\b|\bmachine[[:space:]]*\(|(\.|->)[[:space:]]*(code|log|scheduler|io)[[:space:]]*\('

matches() {
  local path="$1"
  shift
  local pattern
  for pattern in "$@"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    [[ "$path" == $pattern ]] && return 0
  done
  return 1
}

found=0
files=0
for folder in "${layers[@]}" "${builtin[@]}"; do
  [ -d "$src/$folder" ] || continue
  own=()
  matches "$folder/*" "${builtin_allowed[@]}" && own=("${builtin_allowed[@]}")
  while IFS= read -r file; do
    files=$((files + 1))
    rel="${file#"$src"/}"
    while IFS=: read -r line included; do
      [ -n "$line" ] || continue
      matches "$included" "${allowed[@]}" && continue
      [ "${#own[@]}" -gt 0 ] && matches "$included" "${own[@]}" && continue
      echo "src/$rel:$line: includes $included"
      found=$((found + 1))
    done < <(IncludesOf "$file" "$src" | grep -E '^[0-9]+:pc/' || true)
    while IFS=: read -r line name; do
      [ -n "$line" ] || continue
      echo "src/$rel:$line: names $name"
      found=$((found + 1))
    done < <(sed 's://.*$::' "$file" | grep -noE "$forbidden_names" || true)
  done < <(find "$src/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ "$files" -eq 0 ]; then
  echo "check-platform-boundary: no program sources under $src (${layers[*]} ${builtin[*]})" >&2
  exit 2
fi
if [ "$found" -gt 0 ]; then
  echo "check-platform-boundary: $found place(s) in the programs reach past the run time." >&2
  echo "Allowed from src/pc: ${allowed[*]}." >&2
  exit 1
fi
echo "check-platform-boundary: $files program files reach the platform only through the run time."
