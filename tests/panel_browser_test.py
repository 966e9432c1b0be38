#!/usr/bin/python3
"""The panel in a real browser: headless Chromium from Debian, driven by
Selenium. A person who has never seen the lock registers a password, opens
the lock, closes the door and watches it lock itself three seconds later;
each state is kept as a screenshot.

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


lock = subprocess.Popen([doorlock, "--panel=127.0.0.1:0"], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
url = None
try:
    line = lock.stderr.readline().decode()
    match = re.match(r"panel: (http://127\.0\.0\.1:\d+/)", line)
    assert match, f"no address on standard error: {line!r}"
    url = match.group(1)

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
            return browser.find_element(By.ID, "bolt").get_attribute("data-state")

        # Every control is a button with its accessible name.
        for name in [str(d) for d in range(10)] + ["door closed", "door opened", "manual lock",
                                                   "key", "cover opened", "cover closed"]:
            assert button(name).tag_name == "button", name
        wait_for("setup mode", lambda: text("#mode") == "setup")
        assert "four-digit password" in text("#notice")
        assert not button("key").is_enabled(), "only the keypad in setup mode"
        browser.save_screenshot(os.path.join(shots, "panel-setup.png"))

        for digit in "1234":
            button(digit).click()
        wait_for("normal mode", lambda: text("#mode") == "normal")
        assert button("key").is_enabled()
        for digit in "1234":
            button(digit).click()
        wait_for("the bolt released", lambda: bolt() == "released")
        wait_for("the line in the log", lambda: "잠금장치 열림" in text("#log"))
        assert "경고음1" in text("#log")
        browser.save_screenshot(os.path.join(shots, "panel-unlocked.png"))

        button("door closed").click()
        left = wait_for("the auto-lock counting",
                        lambda: re.match(r"[0-9.]+ s", text("#cd-auto_lock .left")) and
                        text("#cd-auto_lock .left"))
        assert float(left.split()[0]) <= 3.0, left
        browser.save_screenshot(os.path.join(shots, "panel-counting.png"))
        wait_for("the bolt engaged", lambda: bolt() == "engaged", seconds=10)
        assert "잠금장치 잠김" in text("#log")
        assert "fired" in text("#cd-auto_lock .mark")
        browser.save_screenshot(os.path.join(shots, "panel-locked.png"))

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

        # Readable at 360 px: nothing wider than the window.
        browser.set_window_size(360, 900)
        wait_for("the narrow layout", lambda: browser.execute_script(
            "return document.documentElement.scrollWidth") <= 360)
        browser.save_screenshot(os.path.join(shots, "panel-narrow.png"))
    finally:
        browser.quit()
    print("the panel works in the browser")
finally:
    lock.terminate()
    lock.wait(10)
