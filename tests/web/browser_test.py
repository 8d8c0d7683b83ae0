#!/usr/bin/env python3
"""ringpick-pc --web in headless Chromium: the prompt, RingPick's pop-up over
CONTACTS.TXT, the canvas against the server's screenshot, right Shift, the
dial's attention signal in Web Audio, GRAPH's pixels and a foreign Origin.

usage: browser_test.py RINGPICK_PC   (exit 77: skipped, with the reason)
"""
import os
import shutil
import sys
import tempfile

from web_client import TIMEOUT, RawSocket, start_pc, stop

SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver") or (
    "/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
if not CHROMIUM:
    skip("chromium is not installed (Debian package chromium)")
if not CHROMEDRIVER:
    skip("chromedriver is not installed (Debian package chromium-driver)")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("selenium is not installed (Debian package python3-selenium)")


class Page:
    def __init__(self, driver):
        self.d = driver

    def text(self):
        return self.d.execute_script("return document.getElementById('screen-text').textContent")

    def until(self, what, timeout=TIMEOUT):
        try:
            WebDriverWait(self.d, timeout, poll_frequency=0.05).until(lambda d: what(self))
        except Exception:
            raise AssertionError(f"gave up waiting; the screen shows:\n{self.text()}")

    def shows(self, words, timeout=TIMEOUT):
        self.until(lambda p: words in p.text(), timeout)

    def key(self, code, key, down, modifiers=0):
        self.d.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": "rawKeyDown" if down else "keyUp", "code": code, "key": key,
            "modifiers": modifiers})

    def press(self, code, key, modifiers=0):
        self.key(code, key, True, modifiers)
        self.key(code, key, False, modifiers)

    def type(self, text):
        for ch in text:
            if ch.isalpha():
                self.press("Key" + ch.upper(), ch.lower())
            elif ch.isdigit():
                self.press("Digit" + ch, ch)
            else:
                code = {" ": "Space", ".": "Period", "/": "Slash", "\n": "Enter"}[ch]
                self.press(code, "Enter" if ch == "\n" else ch)

    def js(self, script):
        return self.d.execute_script(script)

    def same_as_screenshot(self):
        r = self.d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.ringpick.compareWithScreenshot().then(done, e => done({error: String(e)}));")
        assert "error" not in r, r
        assert (r["width"], r["height"]) == (r["pngWidth"], r["pngHeight"]), r
        assert r["differing"] == 0, f"canvas and screenshot differ: {r}"
        return r

    def canvas_pixel(self, x, y):
        return self.js(f"return Array.from(document.getElementById('screen').getContext('2d')"
                       f".getImageData({x}, {y}, 1, 1).data)")


def handshake_status(url, origin, host=None):
    raw = RawSocket(url, origin, host)
    raw.close()
    return raw.status


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        drive = os.path.join(tmp, "C")
        os.mkdir(drive)
        proc, url = start_pc(binary, drive)
        driver = None
        try:
            options = webdriver.ChromeOptions()
            options.binary_location = CHROMIUM
            for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                         "--force-color-profile=srgb", "--window-size=1000,800",
                         f"--user-data-dir={os.path.join(tmp, 'profile')}"]:
                options.add_argument(flag)
            if os.geteuid() == 0:
                options.add_argument("--no-sandbox")
            driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
            driver.set_script_timeout(TIMEOUT)
            driver.get(url)
            page = Page(driver)
            page.shows("C:\\>")
            page.until(lambda p: p.js("return window.ringpick.control"))
            driver.execute_script("document.getElementById('screen').focus()")

            # A page of another site cannot open the WebSocket; this one can.
            assert " 403 " in handshake_status(url, "http://evil.example") + " ", "foreign Origin"
            own = "http://" + url.split("/")[2]
            assert " 101 " in handshake_status(url, own) + " ", "own Origin refused"
            # A name that only resolves to this machine (DNS rebinding) is refused.
            rebound = "rebound.example:" + url.split("/")[2].rsplit(":", 1)[1]
            assert " 403 " in handshake_status(url, "http://" + rebound, rebound) + " ", "Host"

            # A second client watches; a message no page sends closes that
            # connection and leaves the page in control.
            watcher = RawSocket(url, own)
            try:
                watcher.until_text('"control":false')
                watcher.send_text("down ShiftRight")
                watcher.send_text("frobnicate")
                op = None
                while op != 8:
                    op, _ = watcher.message()
            finally:
                watcher.close()
            assert page.js("return window.ringpick.control")

            # Left Shift from the page arrives after the watcher's right Shift
            # would have: only the left one is held.
            keys = "return document.getElementById('keys').textContent"
            page.key("ShiftLeft", "Shift", True, 8)
            page.until(lambda p: "Left Shift" in p.js(keys))
            assert "Right Shift" not in page.js(keys), "a watcher's key reached the PC"
            page.key("ShiftLeft", "Shift", False)
            page.until(lambda p: "Left Shift" not in p.js(keys))

            # Right Shift reaches the BIOS as right Shift, not left.
            page.key("ShiftRight", "Shift", True, 8)
            page.until(lambda p: "Right Shift" in p.js(
                "return document.getElementById('keys').textContent"))
            assert "Left Shift" not in page.js("return document.getElementById('keys').textContent")
            page.key("ShiftRight", "Shift", False)
            page.until(lambda p: "Right Shift" not in p.js(
                "return document.getElementById('keys').textContent"))

            # GRAPH: 320x200 pixels, a white frame around the colour bands.
            page.type("graph\n")
            page.shows("Graphics mode 19")
            page.until(lambda p: p.js("return document.getElementById('screen').width") == 320)
            page.until(lambda p: p.canvas_pixel(1, 1) == [255, 255, 255, 255])
            centre = page.canvas_pixel(160, 100)
            assert centre != [0, 0, 0, 255] and centre != [255, 255, 255, 255], centre
            page.same_as_screenshot()
            page.press("Space", " ")
            page.shows("C:\\>")

            page.type("ringpick /ac404\n")
            # Keys typed while RingPick goes resident are its own; wait for the prompt.
            page.until(lambda p: "RingPick 2.0 is loaded" in p.text()
                       and p.text().rstrip().endswith("C:\\>"))
            page.type("type contacts.txt\n")
            page.shows("London office")
            page.key("ControlLeft", "Control", True, 2)
            page.key("AltLeft", "Alt", True, 3)
            page.press("KeyD", "d", 3)
            page.key("AltLeft", "Alt", False, 2)
            page.key("ControlLeft", "Control", False)
            page.shows("Dial: ")
            assert "555-1234" in page.text(), page.text()
            page.same_as_screenshot()

            # Dialling starts with the attention signal: 550 Hz, then 650 Hz.
            page.press("Enter", "Enter")
            page.until(lambda p: {550, 650} <= {round(t["hz"]) for t in p.js(
                "return window.ringpick.tones") if t["type"] == "square"})
            print("browser test passed")
        finally:
            if driver:
                driver.quit()
            stop(proc)


if __name__ == "__main__":
    main()
