#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel in a real browser: headless Chromium from Debian, driven by
Selenium. A person who has never seen the lock registers a password, opens
the lock, opens and closes the door and watches it lock itself three
seconds later, on a desktop and on a phone; each state is kept as a
screenshot, and the layout is measured: every text large enough, none over
another, the countdowns on the screen with the buttons. Without a Korean
font the page says which to install.

    panel_browser_test.py DOORLOCK SCREENSHOT_DIR

Exit 77 (skipped) where Selenium or Chromium is missing, except under
CI=true, where that fails.
"""
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"needs {what}, which CI installs first")
        sys.exit(1)
    print(f"skipped: needs {what} (make deps installs it)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.chrome.service import Service
except ImportError:
    missing("python3-selenium")

chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
driver_path = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
if not chromium or not driver_path:
    missing("chromium and chromium-driver")

doorlock, shots = sys.argv[1], sys.argv[2]
os.makedirs(shots, exist_ok=True)


def wait_for(what, check, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = check()
            if value:
                return value
        except Exception:  # the page may be redrawing
            pass
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


CONTRAST = """
const rgba = (text) => (text.match(/[\\d.]+/g) || [0, 0, 0, 0]).map(Number).concat([1]).slice(0, 4);
const linear = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
const ratio = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a), 1];
function background(element) {
  const layers = [];
  for (let at = element; at; at = at.parentElement) {
    const colour = rgba(getComputedStyle(at).backgroundColor);
    if (colour[3] > 0) layers.push(colour);
    if (colour[3] >= 1) break;
  }
  return layers.reduceRight((under, layer) => over(layer, under), [255, 255, 255, 1]);
}
window.contrast = {ratio, background, rgba, over,
  texts() {
    const found = [];
    for (const element of document.querySelectorAll("body *")) {
      if (element.closest("svg, script, style, .hidden, button:disabled") || !element.getClientRects().length) continue;
      if (![...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim())) continue;
      const back = background(element);
      found.push([element.id || element.className || element.tagName, element.textContent.trim().slice(0, 20),
                  ratio(over(rgba(getComputedStyle(element).color), back), back)]);
    }
    return found;
  },
  ring(element) {
    const style = getComputedStyle(element);
    return [style.outlineStyle, ratio(rgba(style.outlineColor), background(element.parentElement))];
  },
  fill(id) { return rgba(getComputedStyle(document.getElementById(id)).fill); },
};
"""

LAYOUT = """
const box = (element) => { const r = element.getBoundingClientRect(); return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height}; };
window.layout = {
  box,
  // Every text of an SVG picture, its size as drawn on the screen.
  svgTexts(id) {
    const svg = document.getElementById(id);
    return [...svg.querySelectorAll("text")].map((text) => {
      const m = text.getScreenCTM();
      return Object.assign(box(text), {text: text.textContent, role: text.dataset.role || null, lane: text.dataset.lane || null,
                                       px: parseFloat(text.getAttribute("font-size")) * Math.hypot(m.a, m.b)});
    });
  },
  // Where the diagram's time begins, on the screen.
  dataLeft() {
    const svg = document.getElementById("diagram");
    return box(svg).left + Number(svg.dataset.dataLeft) * svg.getScreenCTM().a;
  },
  // Every HTML text shown, with its size.
  htmlTexts() {
    const found = [];
    for (const element of document.querySelectorAll("body *")) {
      if (element.closest("svg, script, style, .hidden") || !element.getClientRects().length) continue;
      if (![...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim())) continue;
      found.push([element.id || element.className || element.tagName, element.textContent.trim().slice(0, 20),
                  parseFloat(getComputedStyle(element).fontSize)]);
    }
    return found;
  },
  cut(selector) {
    return [...document.querySelectorAll(selector)].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent);
  },
};
"""


def overlap(a, b, slack=0.5):
    return (min(a["right"], b["right"]) - max(a["left"], b["left"]) > slack and
            min(a["bottom"], b["bottom"]) - max(a["top"], b["top"]) > slack)


def check_diagram(browser, where):
    """Every text of the timing diagram at least 10 px on the screen, inside
    the picture, none over another, the lanes' names left of the time."""
    browser.execute_script(LAYOUT)
    texts = browser.execute_script("return layout.svgTexts('diagram')")
    frame = browser.execute_script("return layout.box(document.getElementById('diagram'))")
    left = browser.execute_script("return layout.dataLeft()")
    assert len(texts) > 20, f"{where}: {len(texts)} texts in the diagram"
    for text in texts:
        assert text["px"] >= 10, f"{where}: {text['text']!r} is {text['px']:.1f} px"
        assert frame["left"] - 0.5 <= text["left"] and text["right"] <= frame["right"] + 0.5, \
            f"{where}: {text['text']!r} is cut by the picture's edge"
        if text["role"] == "lane":
            assert text["right"] <= left, f"{where}: the lane's name {text['text']!r} runs into the time"
    for i, a in enumerate(texts):
        for b in texts[i + 1:]:
            assert not overlap(a, b), f"{where}: {a['text']!r} lies over {b['text']!r}"
    return texts


def hex_rgb(text):
    text = text.lstrip("#")
    return [int(text[i:i + 2], 16) for i in (0, 2, 4)]


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    x, y = sorted([luminance(a), luminance(b)], reverse=True)
    return (x + 0.05) / (y + 0.05)


def framing_site(url):
    """Another origin (another port) whose page frames the panel."""
    page = f"<!DOCTYPE html><iframe id=f width=600 height=400 src='{url}'></iframe>".encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    return site


def start_lock(address):
    started = subprocess.Popen([doorlock, "--panel=" + address], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    said = started.stderr.readline().decode()
    found = re.match(r"panel: (http://127\.0\.0\.1:(\d+)/)", said)
    assert found, f"no address on standard error: {said!r}"
    return started, found.group(1), found.group(2)


lock, url, port = start_lock("127.0.0.1:0")
try:

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1200,900"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    browser = webdriver.Chrome(service=Service(driver_path), options=options)
    try:
        browser.get(url)

        def button(name):
            return browser.find_element(By.CSS_SELECTOR, f'button[aria-label="{name}"]')

        def text(selector):
            return browser.find_element(By.CSS_SELECTOR, selector).text

        def bolt():
            return browser.find_element(By.ID, "door").get_attribute("data-state")

        def door():
            return browser.find_element(By.ID, "door")

        def notice():
            return browser.find_element(By.ID, "notice").get_attribute("textContent")

        # Every control is a button with its accessible name.
        for name in [str(d) for d in range(10)] + ["door closed", "door opened", "manual lock",
                                                   "key", "cover opened", "cover closed"]:
            assert button(name).tag_name == "button", name
        wait_for("setup mode", lambda: text("#mode") == "setup")
        assert "4-digit password is being registered" in text("#notice"), text("#notice")
        # The lock has written no lock line: its bolt is unknown, and why.
        assert text("#lock-state") == "unknown"
        assert text("#lock-why") == "no lock line yet since the lock started", text("#lock-why")
        assert text("#door-state") == "not reported" and door().get_attribute("data-door") == "unknown"
        assert not button("key").is_enabled(), "only the keypad in setup mode"
        browser.save_screenshot(os.path.join(shots, "panel-setup.png"))

        for digit in "1234":
            button(digit).click()
        wait_for("normal mode", lambda: text("#mode") == "normal")
        assert button("key").is_enabled()
        # A confirmation, and the next step.
        assert "Password registered. Type it on the keypad" in text("#notice"), text("#notice")
        told = lambda: browser.find_element(By.ID, "announce").get_attribute("textContent")
        assert "password registered" in told(), told()
        assert text("#lock-why") == "no lock line yet since the lock started"
        for digit in "1234":
            button(digit).click()
        wait_for("the bolt released", lambda: bolt() == "released")
        wait_for("the line in the log", lambda: "잠금장치 열림" in text("#log"))
        assert "경고음1" in text("#log")
        # Once the lock has opened, the notice that said how to open it goes.
        wait_for("the notice gone", lambda: notice() == "")
        assert not browser.find_element(By.ID, "notice").is_displayed()
        assert text("#lock-state") == "released" and text("#lock-why") == ""
        browser.save_screenshot(os.path.join(shots, "panel-unlocked.png"))

        # Times as a clock reads them, to the millisecond, on one line.
        for item in browser.find_elements(By.CSS_SELECTOR, "#log .t"):
            assert re.fullmatch(r"\d\d:\d\d:\d\d\.\d{3}", item.text), item.text
            assert item.size["height"] < 30, f"the time {item.text!r} wraps"

        # The door opened looks different: the leaf swung out, the doorway dark.
        closed_door = door().screenshot_as_png
        button("door opened").click()
        wait_for("the door drawn open", lambda: door().get_attribute("data-door") == "open")
        assert text("#door-state") == "open"
        assert door().screenshot_as_png != closed_door, "the door opened looks the same"
        assert "door open" in door().get_attribute("aria-label")
        with open(os.path.join(shots, "door-open.png"), "wb") as kept:
            kept.write(door().screenshot_as_png)
        with open(os.path.join(shots, "door-closed-before.png"), "wb") as kept:
            kept.write(closed_door)
        button("cover opened").click()
        wait_for("the cover drawn open", lambda: door().get_attribute("data-cover") == "open")
        assert text("#cover-state") == "open"
        button("cover closed").click()
        wait_for("the cover drawn closed", lambda: door().get_attribute("data-cover") == "closed")
        browser.save_screenshot(os.path.join(shots, "panel-door-open.png"))

        button("door closed").click()
        left = wait_for("the auto-lock counting",
                        lambda: re.match(r"[0-9.]+ s", text("#cd-auto_lock .left")) and
                        text("#cd-auto_lock .left"))
        assert float(left.split()[0]) <= 3.0, left
        assert door().get_attribute("data-door") == "closed" and text("#door-state") == "closed"
        browser.save_screenshot(os.path.join(shots, "panel-counting.png"))
        wait_for("the bolt engaged", lambda: bolt() == "engaged", seconds=10)
        assert "잠금장치 잠김" in text("#log")
        assert re.fullmatch(r"fired \d\d:\d\d:\d\d\.\d{3}", text("#cd-auto_lock .mark")), text("#cd-auto_lock .mark")
        browser.save_screenshot(os.path.join(shots, "panel-locked.png"))

        # The last half minute: a time axis up to a mark for now, and the
        # values typed beside their marks, each in its lane.
        texts = check_diagram(browser, "desktop")
        said = lambda lane: " ".join(t["text"] for t in texts if t["lane"] == lane)
        assert "1 2 3 4" in said("number_button"), said("number_button")
        assert "1" in said("closed_sensor").split() and "0" in said("closed_sensor").split(), said("closed_sensor")
        assert "engaged" in said("lock") and "released" in said("lock"), said("lock")
        assert "tone 1" in said("buzzer"), said("buzzer")
        axis = [t["text"] for t in texts if t["role"] == "axis"]
        assert axis[0] == "now" and "−30 s" in axis and "−15 s" in axis, axis

        # Each Korean line says it is Korean, with its English gloss beside it.
        lines = browser.find_elements(By.CSS_SELECTOR, "#log li")
        assert all(item.find_element(By.CSS_SELECTOR, ".l").get_attribute("lang") == "ko"
                   for item in lines)
        assert "lock engaged" in lines[-1].text, lines[-1].text

        # What a screen reader is told: the registration, the bolt, the tones.
        announce = browser.find_element(By.ID, "announce")
        assert announce.get_attribute("aria-live") == "assertive"
        told = announce.get_attribute("textContent")
        for said in ["lock released", "alert tone 1: code accepted", "lock engaged"]:
            assert said in told, (said, told)
        assert "bolt engaged" in door().get_attribute("aria-label"), door().get_attribute("aria-label")

        # Contrast, from the page's own styles: text 4.5:1 in every state the
        # page draws (setup, normal, the lit keypad, a tone sounding), the
        # focus ring and the bolt 3:1.
        browser.execute_script(CONTRAST)
        for state, prepare in [("normal, lit", "document.getElementById('keypad').classList.add('lit')"),
                               ("a tone on", "for (const t of document.querySelectorAll('.tone')) t.classList.add('sounding')"),
                               ("unlit", "document.getElementById('keypad').classList.remove('lit');"
                                         "for (const t of document.querySelectorAll('.tone')) t.classList.remove('sounding')")]:
            browser.execute_script(prepare)
            for name, sample, measured in browser.execute_script("return contrast.texts()"):
                assert measured >= 4.5, f"{state}: {name} ({sample!r}) is {measured:.2f}:1"
            assert len(browser.execute_script("return contrast.texts()")) > 30
        browser.execute_script("document.getElementById('mute').focus()")
        for lit in [False, True]:
            browser.execute_script(f"document.getElementById('keypad').classList.toggle('lit', {str(lit).lower()})")
            browser.execute_script("document.getElementById('mute').focus()")
            browser.switch_to.active_element.send_keys(Keys.TAB)
            focused = browser.switch_to.active_element
            assert focused.get_attribute("aria-label") == "1", focused.get_attribute("outerHTML")
            style, measured = browser.execute_script("return contrast.ring(arguments[0])", focused)
            assert style == "solid" and measured >= 3, f"keypad ring (lit {lit}): {style} {measured:.2f}:1"
        button("0").send_keys(Keys.TAB)
        style, measured = browser.execute_script("return contrast.ring(arguments[0])",
                                                 browser.switch_to.active_element)
        assert style == "solid" and measured >= 3, f"control ring: {style} {measured:.2f}:1"
        # The bolt stands out of the door it is in, the keeper of the wall.
        body = browser.execute_script("return contrast.fill('door-body')")
        bolt_fill = browser.execute_script("return contrast.fill('door-bolt')")
        assert ratio(bolt_fill[:3], body[:3]) >= 3, f"bolt on the door: {ratio(bolt_fill[:3], body[:3]):.2f}:1"
        keeper = browser.execute_script("return contrast.rgba(getComputedStyle(document.getElementById('door-keeper')).stroke)")
        assert ratio(keeper[:3], hex_rgb("dde1e8")) >= 3
        browser.execute_script("device.lock = null; showDevice()")
        assert bolt() == "unknown" and browser.find_element(By.ID, "door-bolt").get_attribute("stroke-dasharray"), \
            "unknown drawn as unknown"
        browser.execute_script("device.lock = 1; showDevice()")

        # The digits held show as dots; a key held down presses once.
        browser.find_element(By.TAG_NAME, "body").send_keys("12")
        wait_for("two digits held", lambda: browser.find_element(By.ID, "digits")
                 .get_attribute("aria-label") == "2 of 4 digits typed")
        held = lambda: "".join("●" if "held" in dot.get_attribute("class") else "○"
                               for dot in browser.find_elements(By.CSS_SELECTOR, "#digits .dot"))
        assert held() == "●●○○", held()
        browser.execute_script("for (let i = 0; i < 5; ++i) document.dispatchEvent("
                               "new KeyboardEvent('keydown', {key: '7', repeat: true}))")
        time.sleep(0.5)
        assert held() == "●●○○", "a repeated key pressed"
        browser.find_element(By.TAG_NAME, "body").send_keys("34")  # the code: released
        wait_for("the bolt released again", lambda: bolt() == "released")

        # Ten digits typed at once reach the lock in the order typed.
        browser.find_element(By.TAG_NAME, "body").send_keys("0123456789")
        typed = "return history.filter((h) => h.lane === 'number_button').map((h) => h.text).join('')"
        wait_for("ten digits passed", lambda: browser.execute_script(typed).endswith("0123456789"))

        # Digits typed on the keyboard press the keypad.
        browser.find_element(By.TAG_NAME, "body").send_keys("5")
        wait_for("a typed digit's light", lambda: re.match(r"[0-9.]+ s",
                                                           text("#cd-number_entry .left")))

        # A page of another origin that frames the panel (to lay it invisibly
        # under a button of its own) gets an empty frame: no keypad to press.
        framing = framing_site(url)
        try:
            browser.get(f"http://127.0.0.1:{framing.server_port}/")
            frame = wait_for("the frame", lambda: browser.find_element(By.ID, "f"))
            time.sleep(1)
            browser.switch_to.frame(frame)
            assert not browser.find_elements(By.ID, "keypad"), "a framed panel loaded"
            browser.switch_to.default_content()
        finally:
            framing.shutdown()
        browser.get(url)

        # Seven tabs: they share one stream, so the seventh works as the first.
        first = browser.current_window_handle
        for _ in range(6):
            browser.switch_to.new_window("tab")
            browser.get(url)
            wait_for("a tab connected", lambda: text("#link") == "connected")
        browser.find_element(By.CSS_SELECTOR, 'button[aria-label="manual lock"]').click()
        wait_for("the seventh tab's line", lambda: "lock engaged" in text("#log li:last-child"))
        for handle in browser.window_handles:
            if handle != first:
                browser.switch_to.window(handle)
                browser.close()
        browser.switch_to.window(first)
        wait_for("the first tab's line", lambda: "lock engaged" in text("#log li:last-child"))
        # Reloaded after the framing, it has the last half minute's lines back.
        assert "lock released" in text("#log") and "alert tone 2" in text("#log"), text("#log")

        # A phone, 390 by 844: one column; the header on one line, "mute"
        # whole; every text at least 10 px, none cut or over another; the
        # countdowns on the screen with the buttons while "door closed" is
        # pressed.
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        wait_for("the phone's layout", lambda: browser.execute_script(
            "return document.documentElement.scrollWidth") <= 390)
        browser.execute_script("window.scrollTo(0, 0)")
        time.sleep(0.3)
        browser.save_screenshot(os.path.join(shots, "panel-phone.png"))
        browser.execute_script(LAYOUT)
        header = [browser.execute_script("return layout.box(arguments[0])", e)
                  for e in browser.find_elements(By.CSS_SELECTOR, "header > *")]
        assert max(h["bottom"] for h in header) - min(h["top"] for h in header) < 32, header
        assert all(h["right"] <= 390 for h in header), header
        mute = browser.execute_script("return layout.box(document.querySelector('#sound label'))")
        assert mute["height"] < 30, f"mute wraps: {mute}"
        for name, sample, size in browser.execute_script("return layout.htmlTexts()"):
            assert size >= 10, f"{name} ({sample!r}) is {size} px"
        for drawn in browser.execute_script("return layout.svgTexts('door')"):
            assert drawn["px"] >= 10, drawn
        check_diagram(browser, "phone")
        assert not browser.execute_script("return layout.cut('.countdown .name, .countdown .left, #status dd, .tone')")
        for row in browser.find_elements(By.CSS_SELECTOR, ".countdown"):
            parts = [browser.execute_script("return layout.box(arguments[0])", e)
                     for e in row.find_elements(By.CSS_SELECTOR, ".name, .bar, .left")]
            assert not any(overlap(a, b) for i, a in enumerate(parts) for b in parts[i + 1:]), row.text
        pressed = [browser.execute_script("return layout.box(arguments[0])", e)
                   for e in browser.find_elements(By.CSS_SELECTOR, "button, section")]
        boxes = browser.find_elements(By.CSS_SELECTOR, "button, section")
        for i, a in enumerate(pressed):
            for j in range(i + 1, len(pressed)):
                inside = boxes[j].tag_name == "button" and boxes[i].tag_name == "section"
                assert inside or not overlap(a, pressed[j]), (boxes[i].get_attribute("outerHTML")[:60],
                                                               boxes[j].get_attribute("outerHTML")[:60])
        # The first screen holds the whole device: the door, the countdowns,
        # the keypad and the sensors' buttons.
        browser.execute_script("window.scrollTo(0, 0)")
        for part in ["device-view", "countdowns", "keypad"] + [f"[aria-label='{name}']" for name in
                                                               ["door closed", "door opened", "cover opened", "cover closed"]]:
            found = browser.execute_script(
                "return layout.box(document.getElementById(arguments[0]) || document.querySelector(arguments[0]))", part)
            assert found["top"] >= 0 and found["bottom"] <= 844, (part, found)
        button("key").click()
        button("door closed").click()
        wait_for("the auto-lock counting on the phone",
                 lambda: re.match(r"[0-9.]+ s", text("#cd-auto_lock .left")))
        assert browser.execute_script("return window.scrollY") == 0, "pressing it scrolled the page"
        browser.save_screenshot(os.path.join(shots, "panel-phone-door-closed.png"))
        browser.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        time.sleep(0.2)
        browser.save_screenshot(os.path.join(shots, "panel-phone-diagram.png"))
        wait_for("locked again", lambda: bolt() == "engaged", seconds=10)
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

        # The server stops: the page says so. It comes back, restarted: the
        # page shows it afresh (setup mode, no line of the last run).
        lock.terminate()
        lock.wait(10)
        wait_for("disconnected", lambda: text("#link") == "disconnected")
        browser.save_screenshot(os.path.join(shots, "panel-disconnected.png"))
        lock, _, _ = start_lock("127.0.0.1:" + port)
        wait_for("reconnected", lambda: text("#link") == "connected", seconds=10)
        wait_for("setup mode again", lambda: text("#mode") == "setup")
        assert not browser.find_elements(By.CSS_SELECTOR, "#log li"), "a line of the last run"
        button("9").click()
        wait_for("one line", lambda: len(browser.find_elements(By.CSS_SELECTOR, "#log li")) == 1)
        time.sleep(0.5)
        assert len(browser.find_elements(By.CSS_SELECTOR, "#log li")) == 1, "a line twice"
        # Registered as 9999, then a wrong code: the notice that said to type
        # the password goes with the verdict; the bolt is still unknown, and
        # the page says why.
        for digit in "999":
            button(digit).click()
        wait_for("registered again", lambda: "Password registered" in notice())
        for digit in "1234":
            button(digit).click()
        wait_for("the code rejected", lambda: "alert tone 2" in text("#log li:last-child") or
                 "alert tone 2" in text("#log"))
        wait_for("the notice gone after a wrong code", lambda: notice() == "")
        assert text("#lock-state") == "unknown"
        assert text("#lock-why") == "no lock line yet since the lock started"
        browser.save_screenshot(os.path.join(shots, "panel-wrong-code.png"))

        # Readable at 360 px: nothing wider than the window.
        browser.set_window_size(360, 900)
        wait_for("the narrow layout", lambda: browser.execute_script(
            "return document.documentElement.scrollWidth") <= 360)
        browser.save_screenshot(os.path.join(shots, "panel-narrow.png"))
        # The font notice shows where, and only where, fontconfig has no Korean font.
        if shutil.which("fc-list"):
            korean = subprocess.run(["fc-list", ":lang=ko", "family"], capture_output=True, text=True).stdout.strip()
            shown = browser.find_element(By.ID, "font-notice").is_displayed()
            assert shown != bool(korean), f"the font notice shown: {shown}, Korean fonts: {korean!r}"
        assert "Noto Sans CJK KR or NanumGothic" in text("#fonts"), text("#fonts")
    finally:
        browser.quit()

    # Where no font has Korean glyphs (fontconfig given the DejaVu fonts
    # alone), the page says so, names the fonts it needs and the packages.
    fonts = tempfile.mkdtemp(prefix="fonts.")
    try:
        with open(os.path.join(fonts, "fonts.conf"), "w") as conf:
            conf.write('<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
                       f'<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>{fonts}/cache</cachedir>'
                       '</fontconfig>')
        bare = webdriver.Chrome(service=Service(driver_path, env=dict(os.environ, FONTCONFIG_FILE=os.path.join(fonts, "fonts.conf"))),
                                options=options)
        try:
            bare.get(url)
            warning = wait_for("the font notice", lambda: bare.find_element(By.ID, "font-notice").is_displayed() and
                               bare.find_element(By.ID, "font-notice"))
            for said in ["no Korean font", "Noto Sans CJK KR", "NanumGothic",
                         "sudo apt-get install fonts-nanum", "fonts-noto-cjk"]:
                assert said in warning.text, (said, warning.text)
            bare.save_screenshot(os.path.join(shots, "panel-no-korean-font.png"))
        finally:
            bare.quit()
    finally:
        shutil.rmtree(fonts)
    print("the panel works in the browser")
finally:
    lock.terminate()
    lock.wait(10)
