#!/usr/bin/env bash
# Measures what the web face costs: starts ringpick-pc --web, connects one
# WebSocket client as the page does (offering permessage-deflate, as
# browsers do), and prints the bytes a second it receives on the wire, the
# server's CPU use and its wake-ups a second, first at an idle prompt, then
# while VIEW scrolls a long file 25 lines a second; then the machine's load
# average and whether the bar holds (idle under 1 KiB/s, scrolling under
# 100 KiB/s and at most 7.5 % CPU). Exits 1 when it does not.
#
#   tools/web-cost.sh [--seconds N] [--binary PATH] [--no-deflate]
#
# --no-deflate: the client offers no compression (a browser always does).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=10
binary=build/apps/ringpick-pc
deflate=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    --no-deflate) deflate=0; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "web-cost.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -x "$binary" ] || { echo "web-cost.sh: no $binary (build it first)" >&2; exit 1; }
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT

python3 - "$binary" "$drive" "$seconds" "$deflate" <<'PY'
import base64, os, select, socket, subprocess, sys, threading, time

binary, drive, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
offer = ("Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
         if sys.argv[4] == "1" else "")
with open(os.path.join(drive, "LONG.TXT"), "w", newline="\r\n") as f:
    for i in range(5000):
        f.write(f"Line {i:5d} of a long file for VIEW to scroll through, as a user would.\n")
proc = subprocess.Popen([binary, "--drive", "C=" + drive, "--web", "127.0.0.1:0"],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
line = proc.stdout.readline().decode()
url = next(w for w in line.split() if w.startswith("http://"))
hostport = url.split("/")[2]
name, port = hostport.rsplit(":", 1)
s = socket.create_connection((name, int(port)))
key = base64.b64encode(os.urandom(16)).decode()
s.sendall((f"GET /ws HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
           f"{offer}"
           f"Origin: http://{hostport}\r\n\r\n").encode())
head = b""
while b"\r\n\r\n" not in head:
    head += s.recv(4096)
deflate = b"permessage-deflate" in head.split(b"\r\n\r\n")[0].lower()
received = 0
lock = threading.Lock()
running = True

def reader():
    global received
    while running:
        r, _, _ = select.select([s], [], [], 0.2)
        if r:
            data = s.recv(1 << 20)
            if not data:
                return
            with lock:
                received += len(data)

def send(text):
    data = text.encode()
    mask = os.urandom(4)
    n = len(data)
    head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0xFE]) + n.to_bytes(2, "big"))
    s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

def cpu_seconds():
    fields = open(f"/proc/{proc.pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def wakeups():
    """Context switches of every thread of the server."""
    total = 0
    for task in os.listdir(f"/proc/{proc.pid}/task"):
        with open(f"/proc/{proc.pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total

def measure(label, action=None):
    global received
    with lock:
        received = 0
    cpu0, wake0, t0 = cpu_seconds(), wakeups(), time.monotonic()
    while time.monotonic() - t0 < seconds:
        if action:
            action()
        time.sleep(0.04)
    elapsed = time.monotonic() - t0
    with lock:
        got = received
    cpu = (cpu_seconds() - cpu0) / elapsed * 100
    kib = got / elapsed / 1024
    print(f"| {label} | {kib:.1f} KiB/s | {cpu:.1f} % | {(wakeups() - wake0) / elapsed:.1f} |")
    return kib, cpu

threading.Thread(target=reader, daemon=True).start()
time.sleep(3)  # boot to the prompt
print(f"permessage-deflate: {'on' if deflate else 'off'}")
print("| Screen | Received | Server CPU | Server wake-ups/s |")
print("| --- | --- | --- | --- |")
load0 = os.getloadavg()[0]
idle_kib, _ = measure("idle prompt")
send("paste view long.txt\r")
time.sleep(2)
def scroll():
    send("down ArrowDown")
    send("up ArrowDown")
scroll_kib, scroll_cpu = measure("VIEW scrolling 25 lines/s", scroll)
running = False
proc.terminate()
proc.wait()
print(f"load average (1 min): {load0:.1f} before, {os.getloadavg()[0]:.1f} after, "
      f"on {os.cpu_count()} cores")
bar = [("idle under 1 KiB/s", idle_kib < 1), ("scrolling under 100 KiB/s", scroll_kib < 100),
       ("scrolling CPU at most 7.5 %", scroll_cpu <= 7.5)]
for what, held in bar:
    print(f"bar: {what}: {'held' if held else 'MISSED'}")
sys.exit(0 if all(held for _, held in bar) else 1)
PY
