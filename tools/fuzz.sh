#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for real: tools/fuzz.sh [TARGET] [SECONDS]
#
# Builds them with clang, libFuzzer, AddressSanitizer and UBSan in
# build-fuzz/ when needed, then fuzzes TARGET (or every target in turn) for
# SECONDS each (default 60). New inputs go to build-fuzz/corpus/TARGET,
# seeded from the tree's fuzz/corpus/TARGET; findings (crash-*, leak-*,
# timeout-*) go to build-fuzz/findings/TARGET. Put a finding's input into
# fuzz/corpus/TARGET with the fix, and the seed replay test keeps it found.
#
# FUZZ_ARGS adds libFuzzer flags (e.g. FUZZ_ARGS="-max_len=4096").
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_PACKAGES=(clang libclang-rt-14-dev cmake ninja-build libncurses-dev)
missing=()
for p in "${FUZZ_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages. Install them with:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

target="${1:-all}"
seconds="${2:-60}"
build=build-fuzz

# FUZZ_NO_BUILD=1 runs what is built (several runs at once share one build).
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRINGPICK_FUZZ=ON -DRINGPICK_TESTS=OFF -DRINGPICK_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build "$build" -j4 >/dev/null
fi

targets=()
if [ "$target" = all ]; then
  for f in fuzz/*_fuzz.cpp; do
    name="$(basename "$f" _fuzz.cpp)"
    targets+=("$name")
  done
else
  [ -f "fuzz/${target}_fuzz.cpp" ] || { echo "no fuzz target $target (see fuzz/*_fuzz.cpp)" >&2; exit 2; }
  targets=("$target")
fi

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  # The machine targets' drive folders live here, removed after the run
  # (libFuzzer ends without running destructors).
  scratch="$(mktemp -d "$build/tmp.$t.XXXXXX")"
  mkdir -p "$corpus" "$findings"
  echo "== $t: ${seconds}s"
  # The scratch corpus first: libFuzzer adds what is new to the first folder.
  TMPDIR="$scratch" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" ${FUZZ_ARGS:-} \
    "$corpus" "fuzz/corpus/$t" || status=1
  rm -rf "$scratch"
done
exit $status
