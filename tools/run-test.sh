#!/usr/bin/env bash
# Shows what ./run does for a user, on a copy of the script with stand-ins
# for cmake and dpkg-query: it stays in the caller's folder (relative paths
# in the arguments work from anywhere), streams the build's progress line by
# line as it comes, and asks only for the packages running needs.
# Run by CTest (run_script) with the built ringpick-pc.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
pc="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/tools" "$tree/build/apps" "$work/bin" "$work/caller/mydrive"
cp "$here/../run" "$tree/run"
cp "$here/deps.sh" "$tree/tools/deps.sh"
touch "$tree/build/build.ninja"
ln -s "$pc" "$tree/build/apps/ringpick-pc"

# dpkg-query says every package is there and notes which were asked for.
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
for a in "\$@"; do last="\$a"; done
echo "\$last" >>"$work/asked"
printf 'install ok installed'
STUB
# cmake --build prints its first line, then waits until that line has been
# seen on the other side of ./run's filter before it goes on.
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
echo "[1/2] Building CXX object first.o"
i=0
while [ ! -f "$work/seen" ] && [ \$i -lt 200 ]; do sleep 0.05; i=\$((i + 1)); done
[ -f "$work/seen" ] || echo "the first line was held back"
echo "[2/2] Linking CXX executable ringpick-pc"
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake"

printf 'NOTES ON THE HOST\r\n' >"$work/caller/mydrive/NOTES.TXT"
printf 'until "C:\\\\>"\ntype type notes.txt\\r\nuntil "NOTES ON THE HOST"\n' >"$work/caller/check.rps"

cd "$work/caller"
status=0
PATH="$work/bin:$PATH" "$tree/run" --drive C=mydrive --script check.rps >"$work/out" \
  2> >(while IFS= read -r line; do
         echo "$line" >>"$work/err"
         case "$line" in *first.o*) touch "$work/seen" ;; esac
       done) || status=$?
sleep 0.2  # the reader of stderr ends with the pipe

fail() {
  echo "./run: $1" >&2
  for f in out err; do [ -f "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }; done
  exit 1
}
[ "$status" -eq 0 ] || fail "the script with relative paths failed ($status)"
grep -q "held back" "$work/err" && fail "the build's progress did not stream"
grep -q "Linking CXX executable" "$work/err" || fail "the build's output is missing"
grep -qx cmake "$work/asked" || fail "the packages to run were not checked"
for p in chromium chromium-driver python3-selenium iaxmodem libgtest-dev nasm dosbox; do
  grep -qx "$p" "$work/asked" && fail "asked for $p, which only the tests need"
done
echo "./run keeps the caller's folder, streams the build and asks for what running needs"
