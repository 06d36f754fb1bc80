#!/usr/bin/env python3
"""The web board in headless Chromium.

Serves the built page on 127.0.0.1, drives the browser through its DevTools
protocol (over a pipe, so no client library is needed) and checks that the
page shows what the headless board shows for the same keys (in the board's
LCD image and on the canvas): the main page, the main menu after ENT, a
trim change; that dragging a stick (mouse or touch) changes the channel
readouts; that the trim beep reaches WebAudio; that the trim change
survives a reload (IndexedDB); that a model file goes up and down again
(and a name the handset does not list is refused); that a reset brings the
shipped files back; that the radio switch (on by default) reaches the
board and is kept across a reload. For a pilot: at 1366 x 768 the model
files show without scrolling and every button is at least 40 px each way; the sound switch
says sound is off until the first touch, and muted it lets no beep out;
the mixer panel explains a channel live, ending on its readout; the
session downloaded with Record replays on the headless board to the
page's last screen; the Receiver switch puts a receiver on the air that
binds and decodes the handset's channels, and a temperature typed in the
telemetry panel reaches the handset's telemetry monitor as a script's
sensor line does, and a telemetry CSV picked on the page sends its values
(a bad one is named); and the power key asks before it turns the handset
off.

usage: web_test.py SITE_DIR HEADLESS_EMULATOR FILESYSTEM_DIR
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LCD_W, LCD_H = 128, 64
STEP_TIMEOUT = 40  # seconds for one expected screen; the whole test is bounded by CTest


class Failure(Exception):
    pass


def headless_screens(emu, fs_dir, script, options=()):
    """The screens the headless board prints for `script`, in order."""
    work = tempfile.mkdtemp(prefix="web_test_hl_")
    try:
        shutil.copytree(fs_dir, os.path.join(work, "filesystem", "vedi7d"))
        with open(os.path.join(work, "script.txt"), "w") as f:
            f.write(script)
        out = subprocess.run([emu, "--headless", *options, "--script", "script.txt"], cwd=work,
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        shutil.rmtree(work, ignore_errors=True)
    rows = [l for l in out.splitlines() if len(l) == LCD_W and set(l) <= set("#.")]
    return ["".join(r + "\n" for r in rows[i:i + LCD_H]) for i in range(0, len(rows) - LCD_H + 1, LCD_H)]


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})

    def log_message(self, *args):
        pass


class Browser:
    """Headless Chromium with the DevTools protocol on file descriptors 3
    and 4: JSON messages ended by a NUL byte."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="web_test_chromium_")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--window-size=1280,1024", "--remote-debugging-pipe", "--user-data-dir=" + self.profile, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.proc = subprocess.Popen(args, preexec_fn=fds, pass_fds=(3, 4),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buf = b""
        self.errors = []
        self.next_id = 0
        self.session = None
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def _read(self):
        while b"\0" not in self.buf:
            data = os.read(self.from_browser, 1 << 16)
            if not data:
                raise Failure("the browser went away")
            self.buf += data
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, browser=False, **params):
        """A command to the page, or with `browser` to the browser itself."""
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if self.session and not browser:
            msg["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("method") == "Runtime.exceptionThrown":
                self.errors.append(reply["params"]["exceptionDetails"])
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"]))
                return reply["result"]

    def js(self, expr):
        """The value of a JavaScript expression in the page; None while the
        page is between documents."""
        try:
            r = self.call("Runtime.evaluate", expression=expr, returnByValue=True, awaitPromise=True)
        except Failure:
            return None
        if "exceptionDetails" in r:
            return None
        return r["result"].get("value")

    def close(self):
        try:
            self.session = None
            self.call("Browser.close")
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def wait_for(what, test, timeout=STEP_TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def wait_screen(b, name, want):
    last = [None]

    def shows():
        last[0] = b.js("handset.started && handset.lcdText()")
        return last[0] == want

    try:
        wait_for(name, shows)
    except Failure:
        raise Failure("the page does not show the %s:\n%s\nwanted:\n%s" % (name, last[0], want))


def rect(b, selector, scroll=True):
    """Where an element is in the viewport: left, top, width, height. With
    `scroll` it is first scrolled into view."""
    r = b.js("(() => { const e = document.querySelector(%s); if (%s) e.scrollIntoView({block: 'center'});"
             " const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"
             % (json.dumps(selector), "true" if scroll else "false"))
    if not r:
        raise Failure("no element " + selector)
    return r


def mouse(b, kind, x, y):
    b.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", buttons=1 if kind != "mouseReleased" else 0,
           clickCount=1)


def press_button(b, selector, hold=0.2):
    x, y, w, h = rect(b, selector)
    mouse(b, "mousePressed", x + w / 2, y + h / 2)
    time.sleep(hold)
    mouse(b, "mouseReleased", x + w / 2, y + h / 2)


def press_key(b, key, code, vk, text="", hold=0.2):
    b.call("Input.dispatchKeyEvent", type="keyDown", key=key, code=code, windowsVirtualKeyCode=vk, text=text)
    time.sleep(hold)
    b.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=vk)


# The canvas read back as the LCD text: dark pixels are black.
CANVAS_TEXT = """(() => {
  const d = document.getElementById('lcd').getContext('2d').getImageData(0, 0, 128, 64).data;
  let s = '';
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 128; x++)
      s += d[(y * 128 + x) * 4] === 0 ? '#' : '.';
    s += '\\n';
  }
  return s;
})()"""


def readouts(b):
    return b.js("[...document.querySelectorAll('#channels td.value')].map(td => td.textContent)")


def load(b, url):
    b.call("Page.navigate", url=url)
    wait_for("the handset to start", lambda: b.js("window.handset && handset.started"))


def wait_restart(b, what, action):
    """Runs `action`, which makes the page load again, and waits until the
    handset of the new page has started."""
    before = b.js("performance.timeOrigin")
    action()
    wait_for(what, lambda: b.js("performance.timeOrigin !== %r && window.handset && handset.started" % before))


def page_file(b, name):
    return b.js("new TextDecoder().decode(Module.FS.readFile(%s))" % json.dumps("/filesystem/vedi7d/models/" + name))


def upload(b, path):
    doc = b.call("DOM.getDocument")["root"]["nodeId"]
    node = b.call("DOM.querySelector", nodeId=doc, selector="#upload")["nodeId"]
    b.call("DOM.setFileInputFiles", nodeId=node, files=[path])


def files_up_and_down(b, fs_dir):
    """Upload a model file, refuse a name the handset does not list, and
    download the uploaded file again."""
    work = tempfile.mkdtemp(prefix="web_test_files_")
    try:
        with open(os.path.join(fs_dir, "models", "model5.ini")) as f:
            text = f.read().replace("name=Model5", "name=Uploaded5", 1)
        # The handset lists model1.ini up to the first one missing (the
        # shipped ten, so model11.ini comes next) and default.ini; no other
        # name is stored.
        refused = ("notes.ini", "model0.ini", "model01.ini", "model007.ini", "model12.ini", "model20.ini",
                   "model256.ini", "model999.ini", "model-1.ini", "model5.ini.ini")
        for name in ("model5.ini", "model11.ini") + refused:
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        upload(b, os.path.join(work, "model5.ini"))
        wait_for("the uploaded model file", lambda: page_file(b, "model5.ini") == text)
        note = "document.getElementById('file-note').textContent"
        for name in refused:
            b.js(note + " = ''")
            upload(b, os.path.join(work, name))
            wait_for("the refusal of " + name, lambda: b.js(note) != "")
            said = b.js(note)
            if said != "Not uploaded: the handset lists default.ini and model1.ini to model11.ini only.":
                raise Failure("%s: %r" % (name, said))
            if b.js("Module.FS.analyzePath(%s).exists" % json.dumps("/filesystem/vedi7d/models/" + name)):
                raise Failure(name + " was stored")
        upload(b, os.path.join(work, "model11.ini"))
        wait_for("model11.ini, right after the last model", lambda: b.js(
            "Module.FS.analyzePath('/filesystem/vedi7d/models/model11.ini').exists") and page_file(b, "model11.ini") == text)

        down = os.path.join(work, "down")
        os.mkdir(down)
        b.call("Browser.setDownloadBehavior", browser=True, behavior="allow", downloadPath=down)
        b.js("document.getElementById('file-list').value = 'model5.ini'")
        press_button(b, "#download", hold=0.05)
        got = os.path.join(down, "model5.ini")

        def downloaded():
            if not os.path.exists(got):
                return False
            with open(got) as f:
                return f.read() == text
        wait_for("the downloaded model file", downloaded)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def pilot_layout(b):
    """At 1366 x 768 the model files are in view without scrolling, and no
    button is smaller than a finger."""
    b.js("window.scrollTo(0, 0)")
    top, bottom, height = b.js("(() => { const r = document.getElementById('files').getBoundingClientRect();"
                               " return [r.top, r.bottom, window.innerHeight]; })()")
    if top < 0 or bottom > height:
        raise Failure("the model files are at %d..%d of a %d px high page" % (top, bottom, height))
    small = b.js("[...document.querySelectorAll('button, .upload')].filter(e => e.offsetParent)"
                 ".map(e => [e.id || e.textContent.trim(), e.getBoundingClientRect()])"
                 ".filter(([n, r]) => r.width < 40 || r.height < 40).map(([n, r]) => n + ' ' + r.width + 'x' + r.height)")
    if small:
        raise Failure("buttons smaller than 40 px: %s" % small)


def sound_switch(b, main_page):
    """Off until the first touch, said on the page; muted, a trim beep does
    not reach the output; on again, the next one does."""
    sound = lambda: b.js("document.getElementById('sound').textContent")
    if sound() != "Sound: off" or not b.js("!document.getElementById('sound-note').hidden"):
        raise Failure("before any touch the sound switch shows %r without its note" % sound())
    press_button(b, "#lcd", hold=0.05)
    wait_for("the first touch to turn the sound on", lambda: sound() == "Sound: on")
    press_button(b, "#sound", hold=0.05)
    wait_for("the sound switch to go off", lambda: sound() == "Sound: off" and b.js("handset.muted"))
    beeps = b.js("handset.soundBuffers")
    press_button(b, "[data-button='1']")
    wait_for("the trim step", lambda: b.js("handset.lcdText()") != main_page)
    time.sleep(1)
    if b.js("handset.soundBuffers") != beeps:
        raise Failure("a beep was played with the sound switched off")
    press_button(b, "#sound", hold=0.05)
    wait_for("the sound switch to go on", lambda: sound() == "Sound: on")
    press_button(b, "[data-button='2']")
    wait_screen(b, "main page after the trim back", main_page)
    wait_for("the beep with the sound on", lambda: b.js("handset.soundBuffers > %d" % beeps))


def mixer_panel(b):
    """The panel follows a channel live and ends on what its readout shows:
    Ch2 is the aileron (RIGHT_H) of the shipped model."""
    b.js("const s = document.getElementById('mixer-channel'); s.value = '1'; s.dispatchEvent(new Event('change'))")
    text = lambda: b.js("document.getElementById('mixer-text').textContent")
    wait_for("the mixer panel for Ch2", lambda: text().startswith("mixer Ch2:\nrule 1: AIL 0.00%"))
    x, y, w, h = rect(b, "#stick-right")
    kx, ky, kw, kh = rect(b, "#stick-right .knob", scroll=False)
    home = (kx + kw / 2, ky + kh / 2)
    mouse(b, "mousePressed", *home)
    mouse(b, "mouseMoved", x + w - 1, home[1])
    wait_for("the panel to show the stick", lambda: "rule 1: AIL 100.00%" in text())
    shown = wait_for("the panel and the readout to agree", lambda: (lambda t, c: t.endswith("\nCh2: %d\n" % c) and t)(
        text(), b.js("handset.channel(1)")))
    if "Ch2: 0\n" in shown:
        raise Failure("the stick at the edge leaves Ch2 at 0:\n" + shown)
    mouse(b, "mouseMoved", *home)
    mouse(b, "mouseReleased", *home)
    wait_for("the panel to follow the stick back", lambda: "rule 1: AIL 0.00%" in text())


def recorded_session(b, emu, fs_dir):
    """Record downloads the session since the page loaded; the headless
    board replays it from the shipped files to the page's screen."""
    work = tempfile.mkdtemp(prefix="web_test_record_")
    try:
        b.call("Browser.setDownloadBehavior", browser=True, behavior="allow", downloadPath=work)
        time.sleep(0.5)  # the screen settles
        screen = b.js("handset.lcdText()")
        press_button(b, "#record", hold=0.05)
        got = os.path.join(work, "handset-session.txt")
        wait_for("the recorded session", lambda: os.path.exists(got) and open(got).read().endswith("\n"))
        with open(got) as f:
            script = f.read()
        recorded = "".join(l[2:] + "\n" for l in script.splitlines() if l.startswith("# ") and len(l) == 2 + LCD_W
                           and set(l[2:]) <= set("#."))
        if recorded != screen:
            raise Failure("the session does not end on the page's screen:\n" + script[-3000:])
        for line in ("down A", "up A", "down Q", "up Q", "stick RIGHT_H 100.00"):
            if "\n" + line + "\n" not in script:
                raise Failure("no line %r in the session:\n%s" % (line, script[:3000]))
        # The page runs the radio at the handset's speed unless switched.
        options = ("--radio-time", "real") if "--headless --radio-time real --script" in script else ()
        screens = headless_screens(emu, fs_dir, script, options)
        if not screens or screens[-1] != screen:
            raise Failure("the replay ends on another screen:\n%s\nwanted:\n%s" % (screens[-1] if screens else None, screen))
    finally:
        shutil.rmtree(work, ignore_errors=True)


# From the main page to the telemetry monitor: main menu, its second row
# (the transmitter menu), its third row.
TO_MONITOR = (("Enter", 13), ("ArrowDown", 40), ("Enter", 13), ("ArrowDown", 40), ("ArrowDown", 40), ("Enter", 13))
HEADLESS_KEYS = {"Enter": "Return", "ArrowDown": "Down"}


def receiver_panel(b, emu, fs_dir):
    """The Receiver switch puts a receiver on the air: the panel shows it
    bound and its Ch2 equal to the handset's; a temperature typed in the
    telemetry panel reaches the handset's telemetry monitor, which then
    shows what the headless board shows for the same value set by a
    script's sensor line; switched off, the receiver is gone."""
    keys = "".join("key %s\nwait 300\n" % HEADLESS_KEYS[k] for k, _ in TO_MONITOR)
    script = "air receiver\nair sensor Temp1 42\nwait 13000\n" + keys + "wait 2000\nlcd\n"
    screens = headless_screens(emu, fs_dir, script, ("--radio-time", "real"))
    if len(screens) != 1:
        raise Failure("the headless board printed %d monitor screens, not 1" % len(screens))
    link = lambda: b.js("document.getElementById('receiver-link').textContent")
    if b.js("document.getElementById('receiver-switch').textContent") != "Receiver: off" or link():
        raise Failure("the receiver is on before the switch: %r" % link())
    press_button(b, "#receiver-switch", hold=0.05)
    wait_for("the receiver to bind", lambda: link().startswith("bound  ZURU  "))
    rx_ch2 = "document.querySelectorAll('#receiver-channels tbody tr')[1].cells[4].textContent"
    # Within the protocol's resolution: 1 %.
    near = lambda: (lambda r, h: r.endswith("%") and abs(float(r[:-1]) - float(h[:-1])) <= 1)(b.js(rx_ch2), readouts(b)[1])
    wait_for("the receiver's Ch2 to be the handset's", near)
    field = "#telemetry input[data-sensor='TelemT1']"
    press_button(b, field, hold=0.05)
    b.call("Input.insertText", text="42")
    press_key(b, "Enter", "Enter", 13, "\r", hold=0.05)
    shown = "document.querySelector(%s).closest('tr').cells[2].textContent" % json.dumps(field)
    wait_for("the handset to receive the temperature", lambda: b.js(shown) == "42C")
    b.js("document.activeElement.blur()")
    for key, vk in TO_MONITOR:
        press_key(b, key, key, vk, "\r" if key == "Enter" else "", hold=0.05)
        time.sleep(0.3)
    wait_screen(b, "telemetry monitor with the temperature", screens[0])
    # A CSV from the disk: its voltage is sent from its time on, and a bad
    # file is named on the page.
    work = tempfile.mkdtemp(prefix="web_test_csv_")
    try:
        for name, text in (("volts.csv", "time_ms,Volt1\n0,11.1\n"), ("bad.csv", "time_ms,Nothing\n0,1\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        doc = b.call("DOM.getDocument")["root"]["nodeId"]
        node = b.call("DOM.querySelector", nodeId=doc, selector="#telemetry-csv")["nodeId"]
        b.call("DOM.setFileInputFiles", nodeId=node, files=[os.path.join(work, "volts.csv")])
        volt = "#telemetry input[data-sensor='TelemV1']"
        wait_for("the CSV's voltage in the panel and on the handset", lambda: b.js(
            "document.querySelector(%s).value" % json.dumps(volt)) == "11.1" and b.js(
            "document.querySelector(%s).closest('tr').cells[2].textContent" % json.dumps(volt)) == "11.1V")
        note = "document.getElementById('telemetry-note').textContent"
        b.call("DOM.setFileInputFiles", nodeId=node, files=[os.path.join(work, "bad.csv")])
        wait_for("the bad CSV named", lambda: b.js(note) == "bad.csv was not read: see the console.")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    press_button(b, "#receiver-switch", hold=0.05)
    wait_for("the receiver to go", lambda: link() == "" and b.js("Module._web_receiver_status() && "
                                                                  "Module.HEAP32[Module._web_receiver_status() >> 2]") == 0)


def power_off(b):
    """The power key asks; Cancel keeps the handset on, yes turns it off."""
    press_button(b, "#power", hold=0.05)
    wait_for("the power-off question", lambda: b.js("!document.getElementById('power-ask').hidden"))
    press_button(b, "#power-no", hold=0.05)
    time.sleep(0.5)
    if b.js("handset.off || !document.getElementById('power-ask').hidden"):
        raise Failure("Cancel did not keep the handset on")
    press_button(b, "#power", hold=0.05)
    press_button(b, "#power-yes", hold=0.05)
    wait_for("the handset to power off", lambda: b.js("handset.off && !document.getElementById('off').hidden"))


def run(site, emu, fs_dir):
    # The shipped model binds at start-up: its dialog is gone by 13 s.
    script = ("wait 13000\nlcd\n"
              "key Return\nwait 300\nlcd\n"
              "key Escape\nwait 300\nkey A 150\nwait 300\nlcd\n")
    screens = headless_screens(emu, fs_dir, script)
    if len(screens) != 3:
        raise Failure("the headless board printed %d screens, not 3" % len(screens))
    main_page, menu, trimmed = screens
    if trimmed == main_page:
        raise Failure("the trim key changed nothing on the headless board")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    b = Browser()
    try:
        b.call("Emulation.setDeviceMetricsOverride", width=1366, height=768, deviceScaleFactor=1, mobile=False)
        load(b, url)
        wait_screen(b, "main page", main_page)
        pilot_layout(b)
        wait_for("the canvas to show the main page", lambda: b.js(CANVAS_TEXT) == main_page)
        if "Start" not in b.js("handset.console"):
            raise Failure("no start-up line on the page's console")

        press_key(b, "Enter", "Enter", 13, "\r")
        wait_screen(b, "main menu", menu)
        press_key(b, "Escape", "Escape", 27)
        wait_screen(b, "main page again", main_page)

        # Drag the right stick to the right edge and back to where it was.
        before = wait_for("the channel readouts", lambda: readouts(b))
        x, y, w, h = rect(b, "#stick-right")
        kx, ky, kw, kh = rect(b, "#stick-right .knob", scroll=False)
        home = (kx + kw / 2, ky + kh / 2)
        mouse(b, "mousePressed", *home)
        mouse(b, "mouseMoved", x + w - 1, home[1])
        wait_for("the stick to move the channels", lambda: readouts(b) != before)
        if b.js("handset.input(1)") != 10000:
            raise Failure("the right stick at the right edge reads %s" % b.js("handset.input(1)"))
        mouse(b, "mouseMoved", *home)
        mouse(b, "mouseReleased", *home)
        wait_for("the channels to come back with the stick", lambda: readouts(b) == before)

        # The left stick by touch: to the top left corner and back.
        x, y, w, h = rect(b, "#stick-left")
        kx, ky, kw, kh = rect(b, "#stick-left .knob", scroll=False)
        home = {"x": kx + kw / 2, "y": ky + kh / 2}
        b.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[home])
        b.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=[{"x": x + 1, "y": y + 1}])
        wait_for("the left stick to follow the finger",
                 lambda: b.js("[handset.input(2), handset.input(4)]") == [10000, -10000])
        b.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=[home])
        b.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        wait_for("the channels to come back with the left stick", lambda: readouts(b) == before)
        wait_screen(b, "main page with the sticks back", main_page)

        # A trim step with the on-screen button, kept across a reload.
        syncs = b.js("handset.syncs")
        sound = b.js("handset.soundBuffers")
        press_button(b, "[data-button='1']")
        wait_screen(b, "trim change", trimmed)
        wait_for("the trim beep to reach the audio output", lambda: b.js("handset.soundBuffers > %d" % sound))
        wait_for("the trim to be saved", lambda: b.js("handset.syncs > %d && handset.saved()" % syncs))
        wait_restart(b, "the handset to start again", lambda: b.call("Page.reload"))
        wait_screen(b, "trim change after the reload", trimmed)

        files_up_and_down(b, fs_dir)

        # Back to the shipped files: the page reloads on them.
        wait_restart(b, "the handset to start on the shipped files", lambda: b.js("handset.resetFiles()"))
        wait_screen(b, "main page of the shipped files", main_page)
        with open(os.path.join(fs_dir, "models", "model5.ini")) as f:
            if page_file(b, "model5.ini") != f.read():
                raise Failure("the reset left the uploaded model5.ini")

        sound_switch(b, main_page)
        mixer_panel(b)
        recorded_session(b, emu, fs_dir)
        receiver_panel(b, emu, fs_dir)

        # The radio switch: the handset's speed by default; slowed after a
        # click, still after a reload, and back.
        state = "[document.getElementById('radio-real').checked, Module._web_radio_real()]"
        click = lambda: b.js("document.getElementById('radio-real').click()")
        for want, action in (([True, 1], None), ([False, 0], click), ([False, 0], lambda: b.call("Page.reload")),
                             ([True, 1], click)):
            if action:
                wait_restart(b, "the handset to start again for the radio switch", action)
            if b.js(state) != want:
                raise Failure("radio switch and board: %s, not %s" % (b.js(state), want))

        power_off(b)
    finally:
        b.close()
        server.shutdown()


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1])
        return 2
    site, emu, fs_dir = (os.path.abspath(a) for a in sys.argv[1:])
    for f in ("index.html", "handset.js", "emu_web.js", "emu_web.wasm", "emu_web.data"):
        if not os.path.exists(os.path.join(site, f)):
            print("FAIL: %s/%s is missing (scripts/web.sh builds the page)" % (site, f))
            return 1
    start = time.monotonic()
    try:
        run(site, emu, fs_dir)
    except Failure as e:
        print("FAIL:", e)
        return 1
    print("web board: ok (%.1f s)" % (time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
