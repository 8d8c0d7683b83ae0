#!/usr/bin/env python3
"""ringpick-pc --web against clients that misbehave: a watcher that floods
`shot`, one that never reads, connections that never finish a request under
a low descriptor limit, and requests with two Host headers.

usage: web_abuse_test.py RINGPICK_PC
"""
import os
import resource
import socket
import sys
import tempfile
import time

from web_client import TIMEOUT, RawSocket, start_pc, stop

SHOT = 3  # the first byte of a screenshot message


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def origin(url):
    return "http://" + url.split("/")[2]


def next_shot(client, timeout=TIMEOUT):
    """Reads until a screenshot message comes; False when none came in time."""
    deadline = time.monotonic() + timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            client.s.settimeout(left)
            op, payload = client.whole_message()
            if op == 2 and payload[:1] == bytes([SHOT]):
                return True
    except socket.timeout:
        return False
    finally:
        client.s.settimeout(TIMEOUT)


def shots_until_quiet(client, quiet=1.5):
    """How many screenshots come before none has for `quiet` seconds."""
    count = 0
    while next_shot(client, quiet):
        count += 1
    return count


def http(url, request):
    name, port = url.split("/")[2].rsplit(":", 1)
    name = "127.0.0.1" if name == "0.0.0.0" else name
    with socket.create_connection((name, int(port)), timeout=TIMEOUT) as s:
        s.sendall(request.encode())
        reply = b""
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    return reply.split(b"\r\n", 1)[0].decode()


def shots_go_to_the_controller_only(binary, drive):
    proc, url = start_pc(binary, drive)
    try:
        control = RawSocket(url, origin(url))
        control.until_text('"control":true')
        watcher = RawSocket(url, origin(url), receive_buffer=4096)
        watcher.until_text('"control":false')
        rss_before = rss_kb(proc.pid)
        # The watcher asks for thousands of shots and never reads again.
        for _ in range(5000):
            watcher.send_text("shot")
        control.send_text("shot")
        assert next_shot(control), "the controlling page got no screenshot"
        grown = rss_kb(proc.pid) - rss_before
        assert grown < 16 * 1024, f"a watcher that never reads grew the server by {grown} KB"
        # The controller's own flood gets a few answers, not one per request.
        for _ in range(200):
            control.send_text("shot")
        answered = shots_until_quiet(control)
        assert 1 <= answered <= 20, f"{answered} screenshots for 200 requests"
        watcher.close()
        control.close()
    finally:
        stop(proc)


def half_requests_under_a_low_descriptor_limit(binary, drive):
    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (48, 48))

    proc, url = start_pc(binary, drive, preexec_fn=low_limit)
    name, port = url.split("/")[2].rsplit(":", 1)
    held = []
    try:
        for _ in range(80):
            s = socket.create_connection((name, int(port)), timeout=TIMEOUT)
            s.sendall(f"GET / HTTP/1.1\r\nHost: {name}:{port}\r\n".encode())  # never ended
            held.append(s)
        cpu_before, wall_before = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(2)
        busy = (cpu_seconds(proc.pid) - cpu_before) / (time.monotonic() - wall_before)
        assert busy < 0.5, f"the server spun at {busy:.0%} of a core while out of descriptors"
        # The half-requests are closed within seconds; a whole one is served.
        deadline = time.monotonic() + TIMEOUT
        status = ""
        while time.monotonic() < deadline and " 200 " not in status + " ":
            try:
                status = http(url, f"GET / HTTP/1.1\r\nHost: {name}:{port}\r\n\r\n")
            except OSError:
                time.sleep(0.2)
        assert " 200 " in status + " ", f"no page after the half-requests: {status!r}"
    finally:
        for s in held:
            s.close()
        stop(proc)


def two_host_headers(binary, drive):
    proc, url = start_pc(binary, drive)
    try:
        host = url.split("/")[2]
        assert " 400 " in http(url, f"GET / HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n")
        assert " 200 " in http(url, f"GET / HTTP/1.1\r\nHost: {host}\r\n\r\n")
    finally:
        stop(proc)
    # On an address others reach the token comes first, the Host headers after.
    proc, url = start_pc(binary, drive, address="0.0.0.0:0")
    try:
        query = url.split("/", 3)[3]
        twice = "Host: a.example\r\nHost: b.example\r\n\r\n"
        assert " 403 " in http(url, f"GET / HTTP/1.1\r\n{twice}")
        assert " 400 " in http(url, f"GET /{query} HTTP/1.1\r\n{twice}")
    finally:
        stop(proc)


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for test in (shots_go_to_the_controller_only, two_host_headers,
                     half_requests_under_a_low_descriptor_limit):
            drive = os.path.join(tmp, test.__name__)
            os.mkdir(drive)
            test(binary, drive)
            print(f"{test.__name__}: passed")


if __name__ == "__main__":
    main()
