"""What the web face's tests share: ringpick-pc --web started and stopped
by process id, and a WebSocket client of their own that sends what no page
would (and reads only when asked)."""
import base64
import os
import selectors
import socket
import subprocess
import time

TIMEOUT = 30  # seconds for anything the PC does; generous for a loaded machine


def start_pc(binary, drive, *extra, address="127.0.0.1:0", preexec_fn=None):
    proc = subprocess.Popen([binary, "--drive", f"C={drive}", "--web", address, *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            preexec_fn=preexec_fn)
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    line = b""
    deadline = time.monotonic() + TIMEOUT
    while b"\n" not in line:
        left = deadline - time.monotonic()
        if left <= 0 or not sel.select(left):
            raise AssertionError(f"ringpick-pc printed no address: {line!r}")
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"ringpick-pc ended: {line!r}")
        line += chunk
    url = next(w for w in line.decode().split() if w.startswith("http://"))
    return proc, url


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class RawSocket:
    """A WebSocket client of its own, to send what no page would."""

    def __init__(self, url, origin, host=None, receive_buffer=None):
        name, port = url.split("/")[2].rsplit(":", 1)
        host = host or url.split("/")[2]
        self.s = socket.create_connection((name, int(port)), timeout=TIMEOUT)
        if receive_buffer:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f"GET /ws HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                        f"Sec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n").encode())
        self.pending = b""
        while b"\r\n\r\n" not in self.pending:
            chunk = self.s.recv(4096)
            if not chunk:
                break
            self.pending += chunk
        head, _, self.pending = self.pending.partition(b"\r\n\r\n")
        self.status = head.split(b"\r\n", 1)[0].decode()

    def close(self):
        self.s.close()

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.pending += chunk
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def message(self):
        """(opcode, payload) of the next frame."""
        b0, b1 = self._read(2)
        n = b1 & 0x7F
        if n == 126:
            n = int.from_bytes(self._read(2), "big")
        elif n == 127:
            n = int.from_bytes(self._read(8), "big")
        return b0 & 0x0F, self._read(n)

    def whole_message(self):
        """(opcode, payload) of the next message, its fragments joined."""
        b0, b1 = self._read(2)
        op, data = b0 & 0x0F, b""
        while True:
            n = b1 & 0x7F
            if n == 126:
                n = int.from_bytes(self._read(2), "big")
            elif n == 127:
                n = int.from_bytes(self._read(8), "big")
            data += self._read(n)
            if b0 & 0x80:
                return op, data
            b0, b1 = self._read(2)

    def send_text(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + n.to_bytes(2, "big"))
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def until_text(self, words):
        while True:
            op, payload = self.message()
            if op == 1 and words in payload.decode():
                return


def handshake_status(url, origin, host=None):
    raw = RawSocket(url, origin, host)
    raw.close()
    return raw.status
