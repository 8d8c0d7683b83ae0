#!/usr/bin/env bash
# Measures what a front end costs the host at an idle prompt: runs
# ringpick-pc under a pseudo-terminal (or with --web, serving a browser that
# never connects), lets it boot (optionally loading RINGPICK, or starting a
# DOS program that waits for a key; terminal only), then prints its CPU use
# and wake-ups a second over the window.
#
#   tools/idle-cost.sh [--seconds N] [--ringpick] [--program FILE.asm] [--web] [--binary PATH]
#
# --program assembles the nasm source (bench/programs/keypoll.com.asm polls the
# keyboard through the BIOS) onto drive C: and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=30
ringpick=0
web=0
program=""
binary=build/apps/ringpick-pc
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --ringpick) ringpick=1; shift ;;
    --program) program="$2"; shift 2 ;;
    --web) web=1; shift ;;
    --binary) binary="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "idle-cost.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -x "$binary" ] || { echo "idle-cost.sh: no $binary (build it first, e.g. ./run --help)" >&2; exit 1; }
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
name=""
if [ -n "$program" ]; then
  name=$(basename "$program" .asm)
  name=${name^^}
  nasm -f bin -o "$drive/$name" "$program"
  name=${name%.*}
fi

python3 - "$binary" "$drive" "$seconds" "$ringpick" "$name" "$web" <<'PY'
import fcntl, os, pty, select, signal, struct, subprocess, sys, termios, threading, time

binary, drive, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
ringpick, program, web = sys.argv[4] == "1", sys.argv[5], sys.argv[6] == "1"
if web and (ringpick or program):
    sys.exit("idle-cost.sh: --ringpick and --program type at the terminal; they do not go with --web")
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
env = dict(os.environ, TERM="xterm-256color")
face = ["--web", "127.0.0.1:0"] if web else []
proc = subprocess.Popen([binary, "--drive", "C=" + drive] + face, stdin=slave, stdout=slave,
                        stderr=slave, env=env, start_new_session=True, close_fds=True)
os.close(slave)
done = False

def drain():
    while not done:
        r, _, _ = select.select([master], [], [], 0.2)
        if r:
            try:
                os.read(master, 65536)
            except OSError:
                return

threading.Thread(target=drain, daemon=True).start()

def type_line(text):
    for ch in text:
        os.write(master, ch.encode())
        time.sleep(0.05)

def sample():
    with open(f"/proc/{proc.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    switches = 0
    with open(f"/proc/{proc.pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return time.monotonic(), cpu, switches

time.sleep(3)  # boot to the prompt
if ringpick:
    type_line("RINGPICK /AC404\r")
    time.sleep(3)
if program:
    type_line(program + "\r")
    time.sleep(3)
t0, cpu0, sw0 = sample()
time.sleep(seconds)
t1, cpu1, sw1 = sample()
wall = t1 - t0
if web:
    proc.send_signal(signal.SIGINT)  # Ctrl+C where it runs stops the web face
else:
    os.write(master, b"\x1dq")  # Ctrl+] q leaves
try:
    proc.wait(timeout=5)
except subprocess.TimeoutExpired:
    proc.kill()
done = True
what = "web face, no browser" if web else f"{'with' if ringpick else 'without'} RINGPICK"
print(f"idle {what}{' in ' + program if program else ''} over {wall:.1f} s: "
      f"CPU {100 * (cpu1 - cpu0) / wall:.2f} %, wake-ups {(sw1 - sw0) / wall:.1f} a second")
PY
