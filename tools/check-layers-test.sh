#!/usr/bin/env bash
# Shows that check-layers.sh catches an include that reaches up: on a copy of
# the source folder it must pass, and fail naming the include once a base
# header includes a pop-up header. Run by CTest (include_layers_catches).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src="${1:-$here/../src}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$src" "$work/src"
if ! "$here/check-layers.sh" "$work/src" >"$work/clean.out" 2>&1; then
  echo "check-layers.sh fails on the unchanged copy:" >&2
  cat "$work/clean.out" >&2
  exit 1
fi

echo '#include "popup/windows.h"' >>"$work/src/base/context.h"
if "$here/check-layers.sh" "$work/src" >"$work/up.out" 2>&1; then
  echo "check-layers.sh passes although base/context.h includes popup/windows.h" >&2
  exit 1
fi
if ! grep -q '^base/context.h:[0-9]*: base includes popup' "$work/up.out"; then
  echo "check-layers.sh failed without naming base/context.h:" >&2
  cat "$work/up.out" >&2
  exit 1
fi
echo "check-layers.sh catches an upward include"
