#!/usr/bin/env bash
# Shows that the two include checks catch each way round them that a text
# match once let pass: on a copy of the tree both pass, and each line planted
# below makes its check fail naming the file. Run by CTest
# (include_checks_catch_evasions).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root="${1:-$here/..}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/src" "$work/src"

# Each check takes the root of a tree (a folder holding src/).
layers() { "$here/check-layers.sh" "$1/src"; }
boundary() { "$here/check-platform-boundary.sh" "$1"; }
for check in layers boundary; do
  if ! "$check" "$work" >"$work/clean.out" 2>&1; then
    echo "the $check check fails on the unchanged copy:" >&2
    cat "$work/clean.out" >&2
    exit 1
  fi
done

# check | file | line planted at its end
evasions=(
  'layers|base/context.h|#include "popup/windows.h"'
  'layers|popup/windows.h|#include "../dialing/modem.h"'
  'layers|dialing/modem.h|#include "console/options.h"'
  'layers|startup/installation.cpp|#include "../../src/cfgtool/config_editor.h"'
  'layers|screen/screen_services.h|#include "./../resident/resident_state.h"'
  'boundary|screen/screen_services.h|#include "pc/board/machine.h"'
  'boundary|popup/windows.h|#include "pc/runtime/../board/machine.h"'
  'boundary|dialing/modem.h|#include "../pc/board/machine.h"'
  'boundary|resident/resident_state.h|#include "pc/machine/cpu.h"'
  'boundary|dialing/modem.cpp|using namespace pc; Machine* held = nullptr;'
  'boundary|popup/windows.cpp|namespace board = pc; board::Scheduler* clock = nullptr;'
  'boundary|resident/swap_kernel.cpp|void Later(pc::Processor\& cpu) { cpu.scheduler (); }'
  'boundary|screen/screen_services.cpp|void Trace(pc::Processor\& cpu) { cpu . log(); }'
  'boundary|pc/programs/more.cpp|#include "pc/dos/dos.h"'
  'boundary|pc/programs/command/shell.cpp|using namespace pc; Machine* held = nullptr;'
  'layers|pc/dos/dos_path.h|#include "dialing/modem.h"'
  'layers|pc/programs/view.cpp|#include "../../console/options.h"'
  'layers|base/context.h|#include "../../../console/options.h"'
)
# Each evasion in a copy of its own, all at once: every run reads the
# whole tree.
for i in "${!evasions[@]}"; do
  IFS='|' read -r check file line <<<"${evasions[i]}"
  tree="$work/evasion$i"
  mkdir "$tree"
  cp -r "$work/src" "$tree/src"
  printf '%s\n' "$line" >>"$tree/src/$file"
  ("$check" "$tree" >"$tree/out" 2>&1 && echo passed || echo failed) >"$tree/status" &
done
wait
failed=0
for i in "${!evasions[@]}"; do
  IFS='|' read -r check file line <<<"${evasions[i]}"
  tree="$work/evasion$i"
  if [ "$(cat "$tree/status")" = passed ]; then
    echo "the $check check passes although $file has: $line" >&2
    failed=1
  elif ! grep -q "$file:[0-9]*:" "$tree/out"; then
    echo "the $check check failed without naming $file for: $line" >&2
    cat "$tree/out" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "the include checks catch all ${#evasions[@]} evasions"
