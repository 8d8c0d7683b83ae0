#!/usr/bin/env bash
# RingPick reaches the platform only through interrupts, ports, far calls and
# memory, as a real resident program does, by way of its run time. This check
# fails when RingPick code includes a platform header outside the list below
# or names the machine's internals (the machine, its code map, event log,
# scheduler or port bus). Includes are read as the compiler finds them
# ("../pc/board/machine.h", "pc/runtime/../board/machine.h"), and names are
# found without their namespace (a `using namespace pc` or an alias) and with
# spaces before the call's parenthesis.
#
# Usage: tools/check-platform-boundary.sh [SOURCE_ROOT]
# RingPick's folders are the ones its library is built from (src/CMakeLists.txt).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=include-paths.sh
source "$here/include-paths.sh"
root="${1:-$here/..}"
src=$(realpath "$root/src")

# What RingPick may include from src/pc: its run time, and the plain machine
# vocabulary a program has anyway: far pointers, byte records, the registers
# and the processor's program face it raises interrupts, port I/O and far
# calls on, memory, virtual time's unit and the platform's face for programs.
allowed=(
  'pc/runtime/*'
  pc/machine/far_ptr.h
  pc/machine/records.h
  pc/machine/regs.h
  pc/machine/processor.h
  pc/machine/memory.h
  pc/machine/micros.h
  pc/machine/program_platform.h
)
# The program itself, as EXEC starts it, implements the program interface.
entry_files=(startup/ringpick_program.h startup/ringpick_program.cpp)
entry_allowed=(pc/dos/program.h)

# The machine's internals by name, in code (comments are not read).
forbidden_names='\b(Machine|Cpu|CodeMap|EventLog|Scheduler|IoBus|Component|ProgramRegistry)\b|\bmachine[[:space:]]*\(|(\.|->)[[:space:]]*(code|log|scheduler|io)[[:space:]]*\('

folders=$(sed -n '/ringpick_glob(ringpick_sources/,/)/p' "$src/CMakeLists.txt" |
  tr '()' '  ' | tr -s ' \t\n' '\n' | grep -v -e '^ringpick_glob$' -e '^ringpick_sources$' -e '^$' || true)
if [ -z "$folders" ]; then
  echo "check-platform-boundary: no RingPick folders found in $src/CMakeLists.txt" >&2
  exit 2
fi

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
for folder in $folders; do
  [ -d "$src/$folder" ] || continue
  while IFS= read -r file; do
    files=$((files + 1))
    rel="${file#"$src"/}"
    while IFS=: read -r line included; do
      [ -n "$line" ] || continue
      matches "$included" "${allowed[@]}" && continue
      if matches "$rel" "${entry_files[@]}" && matches "$included" "${entry_allowed[@]}"; then
        continue
      fi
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
  echo "check-platform-boundary: no RingPick sources under $src ($folders)" >&2
  exit 2
fi
if [ "$found" -gt 0 ]; then
  echo "check-platform-boundary: $found place(s) in RingPick reach past the run time." >&2
  echo "Allowed from src/pc: ${allowed[*]} (and ${entry_allowed[*]} in ${entry_files[*]})." >&2
  exit 1
fi
echo "check-platform-boundary: $files RingPick files reach the platform only through the run time."
