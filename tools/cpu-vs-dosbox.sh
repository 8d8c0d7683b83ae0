#!/usr/bin/env bash
# Runs one CPU-bound .COM program under DOSBox's normal core (cycles=max, no
# window) and under `ringpick-pc --script`, each against an empty program so
# that start-up is left out, and prints the two times and their ratio. The
# times are the processes' CPU seconds (user and system), the least of RUNS
# runs each: on a shared machine a run only ever gets slower (a busy sibling
# core, a cold cache), so the least is the steadiest figure of what the
# program itself costs.
#
#   [RUNS=3] tools/cpu-vs-dosbox.sh [BUILD_DIR]     (default: build)
#
# Needs nasm and dosbox (Debian packages); builds bench/programs/cpuloop.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
pc="$build/apps/ringpick-pc"
for tool in nasm dosbox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$pc" ] || { echo "no $pc: build first (cmake --build $build)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
nasm -f bin -o "$work/c/CPULOOP.COM" "$root/bench/programs/cpuloop.com.asm"
# The empty program: print "done", exit.
printf '\xb4\x09\xba\x0b\x01\xcd\x21\xb8\x00\x4c\xcd\x21done\r\n$' >"$work/c/EMPTY.COM"

runs="${RUNS:-3}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive whole number" >&2; exit 1; }

# CPU seconds of a command, user and system: the least of $runs runs.
cpu_seconds() {
  local TIMEFORMAT='%3U %3S' out best="" i s
  for ((i = 0; i < runs; i++)); do
    out=$( { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
    s=$(echo "$out" | awk '{print $1 + $2}')
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; fi
  done
  echo "$best"
}

dosbox_run() {  # PROGRAM -> seconds
  printf '@echo off\r\n%s\r\nexit\r\n' "$1" >"$work/c/RUN.BAT"
  cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[autoexec]
mount c "$work/c"
c:
RUN.BAT
CONF
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy cpu_seconds dosbox -conf "$work/dosbox.conf"
}

pc_run() {  # PROGRAM -> seconds
  cat >"$work/run.rps" <<SCRIPT
until "C:\\\\>"
type $1\\r
until "done" 3600000
until "C:\\\\>" 10000
SCRIPT
  cpu_seconds "$pc" --script "$work/run.rps" --drive "C=$work/c"
}

d_empty=$(dosbox_run EMPTY)
d_loop=$(dosbox_run CPULOOP)
p_empty=$(pc_run empty)
p_loop=$(pc_run cpuloop)
d=$(echo "$d_loop - $d_empty" | bc -l)
p=$(echo "$p_loop - $p_empty" | bc -l)
printf 'dosbox (normal core, cycles=max): %.3f s\n' "$d"
printf 'ringpick-pc --script:             %.3f s\n' "$p"
printf 'ringpick-pc is %.2fx the speed of DOSBox on this loop\n' "$(echo "$d / $p" | bc -l)"
