#!/usr/bin/env python3
"""ringpick-pc --web in headless Chromium: the prompt, RingPick's pop-up over
CONTACTS.TXT, the canvas drawn from the cells against the server's
screenshot (every cell size, blinking text and the cursor in both phases),
the cursor blinking with no message from the server, the copy text
following each row that changes, a watching page's buttons, a drag on 40
columns, right Shift, the dial's attention signal in Web Audio, GRAPH's
pixels, a foreign Origin and the Hotkey button pressing the hotkey of a
RINGPICK.CFG.

usage: browser_test.py RINGPICK_PC RINGPICK_CFG   (exit 77: skipped, with the reason)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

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

    def same_as_screenshot(self):
        r = self.d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.ringpick.compareWithScreenshot().then(done, e => done({error: String(e)}));"
            "setTimeout(() => done(null), 10000);")
        assert "error" not in r, r
        assert r, "no screenshot"
        assert (r["width"], r["height"]) == (r["pngWidth"], r["pngHeight"]), r
        assert r["differing"] == 0, f"canvas and screenshot differ: {r}"
        return r

    def keys_held(self):
        return self.js("return document.getElementById('keys').textContent")

    def role(self):
        return self.js("return document.getElementById('role').textContent")

    def buttons_on(self):
        """Each button's label, and whether it can be pressed."""
        return self.js("return Object.fromEntries(Array.from(document.querySelectorAll('button'),"
                       " b => [b.textContent, !b.disabled]))")

    def dimmed(self):
        return float(self.js("return getComputedStyle(document.getElementById('screen')).opacity")) < 1

    def status(self):
        return self.js("return document.getElementById('lines').textContent")

    def paste(self, text):
        """A paste event on the screen, as Ctrl+Shift+V gives it."""
        self.js("const dt = new DataTransfer(); dt.setData('text/plain', arguments[0]);"
                "document.getElementById('screen').dispatchEvent("
                "new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}))",
                text)

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def find_cell(self, text):
        """(row, column) where a screen line starts with `text`."""
        lines = self.text().split("\n")[:-1]
        row = next(i for i, line in enumerate(lines) if line.startswith(text))
        return row, len(lines)

    def cell_bitmap(self, row, col, rows, columns=80):
        """The lit pixels of a text cell: those unlike the blank cell five
        columns to its right."""
        w, h = self.js("const c = document.getElementById('screen'); return [c.width, c.height]")
        cw, ch = w // columns, h // rows
        pixels = ("return Array.from(document.getElementById('screen').getContext('2d')"
                  ".getImageData(arguments[0], arguments[1], arguments[2], arguments[3]).data)")
        data = self.js(pixels, col * cw, row * ch, cw, ch)
        bg = self.js(pixels, (col + 5) * cw, row * ch, 1, 1)[:3]
        return [[data[(y * cw + x) * 4:(y * cw + x) * 4 + 3] != bg for x in range(cw)]
                for y in range(ch)]

    def canvas_pixel(self, x, y):
        return self.js(f"return Array.from(document.getElementById('screen').getContext('2d')"
                       f".getImageData({x}, {y}, 1, 1).data)")


def handshake_status(url, origin, host=None):
    raw = RawSocket(url, origin, host)
    raw.close()
    return raw.status


def runs(bits):
    return sum(1 for i, b in enumerate(bits) if b and (i == 0 or not bits[i - 1]))


def check_glyphs(page, where):
    """═ (BOX DRAWINGS DOUBLE HORIZONTAL) and ▲ (BLACK UP-POINTING TRIANGLE)
    as their names draw them, in the cell size of the screen shown."""
    page.type("type glyphs.txt\n")
    page.until(lambda p: any(line.startswith("\u2550\u25b2") for line in p.text().split("\n")))
    row, rows = page.find_cell("\u2550\u25b2")
    double = page.cell_bitmap(row, 0, rows)
    left, right = [y[0] for y in double], [y[-1] for y in double]
    assert (runs(left), runs(right), any(double[0]), any(double[-1])) == (2, 2, False, False), \
        f"{where}: ═ is not two lines across the cell: {double}"
    triangle = page.cell_bitmap(row, 1, rows)
    widths = []
    for y in triangle:
        if any(y):
            assert runs(y) == 1, f"{where}: ▲ has a gap: {triangle}"
            widths.append(sum(y))
    assert widths == sorted(widths) and widths[-1] > widths[0] + 2, \
        f"{where}: ▲ is not a solid triangle: {triangle}"


# BLINK.COM: writes ten blinking intense "B" and ten blinking underlined
# (on colour: blue) "U" on row 11, in the adapter's own text memory.
BLINK_COM = bytes([
    0xFC,              # cld
    0xB4, 0x0F,        # mov ah, 0Fh: the video mode
    0xCD, 0x10,        # int 10h
    0xBB, 0x00, 0xB8,  # mov bx, B800h
    0x3C, 0x07,        # cmp al, 7: the monochrome adapter's mode
    0x75, 0x03,        # jne +3
    0xBB, 0x00, 0xB0,  # mov bx, B000h
    0x8E, 0xC3,        # mov es, bx
    0xBF, 0x40, 0x06,  # mov di, 10 * 160
    0xB8, 0x42, 0x8F,  # mov ax, 8F42h
    0xB9, 0x0A, 0x00,  # mov cx, 10
    0xF3, 0xAB,        # rep stosw
    0xB8, 0x55, 0x81,  # mov ax, 8155h
    0xB9, 0x0A, 0x00,  # mov cx, 10
    0xF3, 0xAB,        # rep stosw
    0xCD, 0x20,        # int 20h
])


def check_blinking(page, where):
    """The page draws blinking text and the cursor from the cells as the
    server's screenshot shows them, in both phases of each."""
    page.type("cls\n")
    page.until(lambda p: p.text().startswith("C:\\>\n"))
    page.type("blink\n")
    page.until(lambda p: "B" * 10 + "U" * 10 in p.text())
    seen = set()
    deadline = time.monotonic() + TIMEOUT
    while len(seen) < 4:
        assert time.monotonic() < deadline, f"{where}: blink phases seen: {seen}"
        r = page.same_as_screenshot()
        seen |= {("text", r["textOn"]), ("cursor", r["cursorOn"])}
    page.type("cls\n")
    page.until(lambda p: p.text().startswith("C:\\>\n"))


def check_cursor_blinks_in_page(page):
    """At an idle prompt the cursor goes off and on again while no screen
    message arrives: the page blinks it by its own clock."""
    page.type("cls\n")
    page.until(lambda p: p.text().startswith("C:\\>\n"))
    before = page.js("return window.ringpick.received")
    lit = lambda: any(any(row) for row in page.cell_bitmap(0, 4, 25))
    states = [lit()]
    deadline = time.monotonic() + TIMEOUT
    while len(states) < 4:
        assert time.monotonic() < deadline, f"the cursor does not blink: {states}"
        now = lit()
        if now != states[-1]:
            states.append(now)
    after = page.js("return window.ringpick.received")
    assert after == before, f"screen messages came while the cursor blinked: {before} -> {after}"


def check_paste(page):
    # Ctrl+Shift+V: the text arrives while both are held, and is typed as if not.
    page.key("ControlLeft", "Control", True, 2)
    page.key("ShiftLeft", "Shift", True, 10)
    page.until(lambda p: "Ctrl" in p.keys_held() and "Left Shift" in p.keys_held())
    page.paste("echo hello\n")
    page.key("ShiftLeft", "Shift", False, 2)
    page.key("ControlLeft", "Control", False)
    page.until(lambda p: "\nhello\n" in p.text())
    # Beyond ASCII: what code page 437 has comes as Alt + keypad digits, the
    # rest is counted on the status line.
    page.paste("echo caf\u00e9 \u00bd\u00b1\u2592 \u20ac\n")
    page.until(lambda p: "\ncaf\u00e9 \u00bd\u00b1\u2592\n" in p.text())
    page.until(lambda p: "1 character has no code page 437 form" in p.status())


def in_second_page(page, url, look):
    """What `look` finds in a page opened beside this one: it watches, and
    has had the whole screen in one message."""
    handle = page.d.current_window_handle
    page.d.switch_to.new_window("tab")
    try:
        page.d.get(url)
        page.until(lambda p: p.text().count("\n") > 1 and "watching" in p.role())
        return look(page)
    finally:
        page.d.close()
        page.d.switch_to.window(handle)
        page.js("document.getElementById('screen').focus()")


def check_copy_text_follows_rows(page, url):
    """The copy text takes each row a message brings, wherever the rows are:
    a full screen scrolled and cleared leaves nothing behind, and a few rows
    written below the first read as a page that has just opened reads them."""
    page.type("type lines.txt\n")
    page.until(lambda p: "\nline 30\n" in p.text() and p.text().rstrip().endswith("C:\\>"))
    page.type("cls\n")
    page.until(lambda p: p.text() == "C:\\>\n" + "\n" * 24)
    page.type("type few.txt\n")
    page.until(lambda p: "\nfew 3\n" in p.text() and p.text().rstrip().endswith("C:\\>"))
    shown = page.text()
    assert shown.startswith("C:\\>type few.txt\nfew 1\n"), shown
    fresh = in_second_page(page, url, Page.text)
    assert shown == fresh, f"the copy text went stale:\n{shown}\nA new page reads:\n{fresh}"


# The buttons that send to the PC, and those that serve the page alone.
PC_BUTTONS = ("Esc", "Ctrl", "F1", "Hotkey", "Keyboard", "Ctrl+Alt+Del", "Screenshot")
PAGE_BUTTONS = ("Mute", "Copy text", "Fullscreen")


def check_buttons(page, pc_on, where):
    on = page.buttons_on()
    want = {**{b: pc_on for b in PC_BUTTONS}, **{b: True for b in PAGE_BUTTONS}}
    got = {b: on[b] for b in want}
    assert got == want, f"{where}: buttons on: {got}"


def check_watching_page(page, url):
    """A page opened beside the one in control only watches: its buttons
    for the PC are off, those for itself on."""
    check_buttons(page, True, "the page in control")
    in_second_page(page, url, lambda p: check_buttons(p, False, "a watching page"))
    check_buttons(page, True, "the page in control, after a watcher")


def check_sticky_keys(page, url):
    # Ctrl goes down, the browser keeps the next key (Ctrl+Tab) and the page
    # loses the focus: the PC holds nothing.
    page.key("ControlLeft", "Control", True, 2)
    page.until(lambda p: "Ctrl" in p.keys_held())
    handle = page.d.current_window_handle
    page.d.switch_to.new_window("tab")
    page.d.close()
    page.d.switch_to.window(handle)
    page.until(lambda p: "Ctrl" not in p.keys_held())
    page.js("document.getElementById('screen').focus()")
    # A key whose event says no Ctrl is held lets go of a Ctrl the page missed.
    page.key("ControlLeft", "Control", True, 2)
    page.until(lambda p: "Ctrl" in p.keys_held())
    page.press("KeyL", "l")
    page.until(lambda p: "Ctrl" not in p.keys_held())
    page.press("Backspace", "Backspace")
    # A page that goes with Ctrl down, and never says so: the server lets go
    # of what it held before the next client takes control.
    own = "http://" + url.split("/")[2]
    page.key("ControlLeft", "Control", True, 2)
    page.until(lambda p: "Ctrl" in p.keys_held())
    watcher = RawSocket(url, own)
    try:
        watcher.until_text('"control":false')
        page.js("WebSocket.prototype.send = function() {};")
        page.d.get("about:blank")
        watcher.until_text('"control":true')
        deadline = time.monotonic() + TIMEOUT
        while True:
            assert time.monotonic() < deadline, "the PC still holds the page's Ctrl"
            op, payload = watcher.message()
            if op == 1 and '"t":"keys"' in payload.decode():
                if "Ctrl" not in json.loads(payload)["text"]:
                    break
    finally:
        watcher.close()
    page.d.get(url)
    page.shows("C:\\>")
    page.until(lambda p: p.js("return window.ringpick.control"))
    assert "Ctrl" not in page.keys_held(), page.keys_held()
    page.js("document.getElementById('screen').focus()")


def click(page, row, col, rows, button="left", columns=80):
    """Presses and releases a mouse button over a text cell, as the user's
    mouse would."""
    box = page.js("const b = document.getElementById('screen').getBoundingClientRect();"
                  "return [b.left, b.top, b.width, b.height]")
    x = box[0] + (col + 0.5) * box[2] / columns
    y = box[1] + (row + 0.5) * box[3] / rows
    bit = {"left": 1, "right": 2, "middle": 4}[button]
    for kind, held in (("mouseMoved", 0), ("mousePressed", bit), ("mouseReleased", 0)):
        page.d.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": "none" if kind == "mouseMoved" else button,
            "buttons": held, "clickCount": 0 if kind == "mouseMoved" else 1})


def check_mouse(page):
    """CLICKS on 50 rows: its handler hears a click on row 40 and the middle
    button, and the driver's cursor is drawn in the canvas and the PNG."""
    page.type("mode 50\n")
    page.until(lambda p: len(p.text().split("\n")) == 51)
    page.type("clicks\n")
    page.shows("Esc ends.")
    click(page, 39, 20, 50)
    page.shows("Left button at row 40, column 21 (buttons held 1)")
    click(page, 44, 70, 50, "middle")
    page.shows("Middle button at row 45, column 71")
    # The cursor inverts the cell under it: a blank cell turns light grey.
    cell = page.cell_bitmap(44, 70, 50)
    assert all(all(row) for row in cell), f"no cursor drawn at row 45, column 71: {cell}"
    page.same_as_screenshot()
    page.press("Escape", "Escape")
    page.until(lambda p: p.text().rstrip().endswith("C:\\>"))
    cell = page.cell_bitmap(44, 70, 50)
    assert not any(any(row) for row in cell), f"the cursor stays after CLICKS has ended: {page.text()}"
    page.type("mode 25\n")
    page.until(lambda p: len(p.text().split("\n")) == 26)


def drag(page, start, end, rows, columns=80):
    box = page.js("const b = document.getElementById('screen').getBoundingClientRect();"
                  "return [b.left, b.top, b.width, b.height]")
    at = lambda cell: (box[0] + (cell[1] + 0.5) * box[2] / columns,
                       box[1] + (cell[0] + 0.5) * box[3] / rows)
    steps = (("mouseMoved", start, "none", 0), ("mousePressed", start, "left", 1),
             ("mouseMoved", end, "left", 1), ("mouseReleased", end, "left", 0))
    for kind, cell, button, held in steps:
        x, y = at(cell)
        page.d.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": button, "buttons": held, "clickCount": 1})


def check_window_sizes(page):
    """The whole screen in a large and a phone-sized window: the largest
    whole scale that fits, or smaller than 1 to fit at all."""
    for width, height in ((1920, 1080), (400, 800)):
        page.d.set_window_size(width, height)
        def fits(p):
            r = p.js("const c = document.getElementById('screen'), b = c.getBoundingClientRect();"
                     "return [b.left, b.top, b.right, b.bottom, innerWidth, innerHeight,"
                     " b.width / c.width]")
            return r[0] >= 0 and r[1] >= 0 and r[2] <= r[4] and r[3] <= r[5] and r
        page.until(fits)
        scale = fits(page)[6]
        if width == 1920:
            assert scale == 2, f"640x400 in 1920x1080 is drawn at {scale}, not 2"
        else:
            assert scale < 1, scale


def check_phone_and_copy(page):
    # A phone-sized window types through the hidden input the Keyboard
    # button focuses (the phone's keyboard comes up for it).
    page.d.find_element("id", "keyboard").click()
    assert page.js("return document.activeElement.id") == "typing"
    page.d.execute_cdp_cmd("Input.insertText", {"text": "echo phone"})
    page.key("Enter", "Enter", True)
    page.key("Enter", "Enter", False)
    page.until(lambda p: "\nphone\n" in p.text())
    page.d.set_window_size(1000, 800)
    # Buttons give the keyboard back to the screen.
    page.js("document.getElementById('screen').focus()")
    page.d.find_element("id", "mute").click()
    assert page.js("return document.activeElement.id") == "screen", "Mute kept the focus"
    page.d.find_element("id", "mute").click()
    # Copy text gives the screen's text; a drag copies a rectangle of it.
    page.d.find_element("id", "copy").click()
    copied = page.js("return window.ringpick.copied")
    assert copied == page.text() and "C:\\>echo phone" in copied, copied
    page.type("cls\n")
    page.until(lambda p: p.text().startswith("C:\\>\n"))
    drag(page, (0, 0), (0, 2), 25)
    page.until(lambda p: p.js("return window.ringpick.copied") == "C:\\")
    assert page.js("return document.activeElement.id") == "screen"


# FORTY.COM: the BIOS's 40-column colour text mode.
FORTY_COM = bytes([
    0xB8, 0x01, 0x00,  # mov ax, 0001h: set mode 1
    0xCD, 0x10,        # int 10h
    0xCD, 0x20,        # int 20h
])


def check_forty_columns(page):
    """A 40-column screen is shown as wide as an 80-column one, as the VGA
    shows it; a drag copies the cells under it, and a click lands on the
    cell under the pointer, for the program and the driver's cursor."""
    page.type("forty\n")
    page.until(lambda p: p.js("return document.getElementById('screen').width") == 320)
    shown = page.js("const b = document.getElementById('screen').getBoundingClientRect();"
                    "return [b.width, b.height]")
    assert shown == [640, 400], f"40 columns in 1000x800 are shown at {shown}, not 640x400"
    page.type("echo forty\n")
    page.until(lambda p: "\nforty\n" in p.text())
    row, rows = page.find_cell("C:\\>echo forty")
    drag(page, (row, 1), (row + 1, 3), rows, columns=40)
    page.until(lambda p: p.js("return window.ringpick.copied") == ":\\>\nort")
    page.type("clicks\n")
    page.shows("CLICKS: click anywhere")  # the line wraps at 40 columns
    click(page, 20, 30, 25, columns=40)
    page.shows("Left button at row 21, column 31")
    cell = page.cell_bitmap(20, 30, 25, columns=40)
    assert all(all(row) for row in cell), f"no cursor drawn at row 21, column 31: {cell}"
    page.press("Escape", "Escape")
    page.until(lambda p: p.text().rstrip().endswith("C:\\>"))
    page.type("mode 25\n")
    page.until(lambda p: p.js("return document.getElementById('screen').width") == 640)


def check_hotkey_button(page):
    """The Hotkey button presses the hotkey RINGPICK.CFG gives RingPick,
    before it is loaded and after."""
    button = page.d.find_element("id", "hotkey")
    page.until(lambda p: button.get_attribute("data-combo") == "ControlLeft F10")
    assert "Ctrl+F10" in button.get_attribute("title"), button.get_attribute("title")
    page.type("ringpick\n")
    page.until(lambda p: "RingPick 2.0 is loaded" in p.text()
               and p.text().rstrip().endswith("C:\\>"))
    page.type("cls\n")
    page.until(lambda p: p.text().startswith("C:\\>\n"))
    button.click()
    page.shows("Dial: ")
    page.press("Escape", "Escape")
    page.until(lambda p: "Dial: " not in p.text())
    page.js("document.getElementById('screen').focus()")


def main():
    binary = sys.argv[1]
    cfg_tool = sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        drive = os.path.join(tmp, "C")
        os.mkdir(drive)
        with open(os.path.join(drive, "GLYPHS.TXT"), "wb") as f:
            f.write(b"\xcd\x1e\r\n")  # ═▲ in code page 437
        with open(os.path.join(drive, "LINES.TXT"), "w") as f:
            f.write("".join(f"line {n:02}\r\n" for n in range(1, 31)))
        with open(os.path.join(drive, "FEW.TXT"), "w") as f:
            f.write("few 1\r\nfew 2\r\nfew 3\r\n")
        with open(os.path.join(drive, "BLINK.COM"), "wb") as f:
            f.write(BLINK_COM)
        with open(os.path.join(drive, "FORTY.COM"), "wb") as f:
            f.write(FORTY_COM)
        proc, url = start_pc(binary, drive, "--mouse")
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
            # A text screen comes as cells, never as pixels.
            got = page.js("return window.ringpick.received")
            assert got["cells"] > 0 and got["pixels"] == 0, got
            check_cursor_blinks_in_page(page)

            # A page of another site cannot open the WebSocket; this one can.
            assert " 403 " in handshake_status(url, "http://evil.example") + " ", "foreign Origin"
            own = "http://" + url.split("/")[2]
            assert " 101 " in handshake_status(url, own) + " ", "own Origin refused"
            # Behind an HTTPS proxy the page's origin is https:// of the same host.
            assert " 101 " in handshake_status(url, "https://" + url.split("/")[2]) + " ", "https"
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

            check_paste(page)
            check_copy_text_follows_rows(page, url)
            check_watching_page(page, url)
            check_sticky_keys(page, url)
            check_glyphs(page, "25 colour rows")
            check_blinking(page, "25 colour rows")
            page.type("mode 43\n")
            page.until(lambda p: len(p.text().split("\n")) == 44)
            check_blinking(page, "43 rows")
            page.type("mode 50\n")
            page.until(lambda p: len(p.text().split("\n")) == 51)
            check_glyphs(page, "50 rows")
            check_blinking(page, "50 rows")
            page.type("mode 25\n")
            page.until(lambda p: len(p.text().split("\n")) == 26)
            check_mouse(page)
            check_window_sizes(page)
            check_phone_and_copy(page)
            check_forty_columns(page)

            # GRAPH: 320x200 pixels, a white frame around the colour bands.
            page.type("graph\n")
            page.shows("Graphics mode 19")
            page.until(lambda p: p.js("return document.getElementById('screen').width") == 320)
            page.until(lambda p: p.canvas_pixel(1, 1) == [255, 255, 255, 255])
            assert page.js("return window.ringpick.received")["pixels"] > 0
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
            stop(proc)

            # The next PC's RingPick takes its hotkey from a RINGPICK.CFG.
            subprocess.run([cfg_tool, os.path.join(drive, "RINGPICK.CFG"), "hotkey=ctrl-f10"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            # A monochrome adapter's 14-row cells; its page's first key tells
            # the PC the keyboard's Num Lock.
            proc, url = start_pc(binary, drive, "--mono")
            driver.get(url)
            page.shows("C:\\>")
            page.until(lambda p: p.js("return window.ringpick.control"))
            assert "Num Lock" not in page.keys_held()
            page.js("const s = document.getElementById('screen'); s.focus();"
                    "for (const type of ['keydown', 'keyup']) s.dispatchEvent(new KeyboardEvent("
                    "type, {code: 'ShiftLeft', key: 'Shift', modifierNumLock: true}));")
            page.until(lambda p: "Num Lock" in p.keys_held())
            check_glyphs(page, "25 mono rows")
            check_blinking(page, "25 mono rows")
            check_hotkey_button(page)

            # The page connects again when the server comes back; until then
            # its screen is dimmed and its buttons for the PC are off.
            stop(proc)
            page.until(lambda p: "disconnected" in p.role())
            assert page.dimmed(), "the screen of a page without a server looks live"
            check_buttons(page, False, "a page without a server")
            proc, url = start_pc(binary, drive, "--mono", address=url.split("/")[2])
            page.until(lambda p: p.js("return window.ringpick.control"))
            assert not page.dimmed(), "the screen stays dimmed after the page connected again"
            check_buttons(page, True, "a page connected again")
            page.type("ver\n")
            page.shows("DOS Version")
            print("browser test passed")
        finally:
            if driver:
                driver.quit()
            stop(proc)


if __name__ == "__main__":
    main()
