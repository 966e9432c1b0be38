#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The timing diagrams as a person sees them: headless Chromium from Debian,
driven by Selenium, opens the trace of the front door, the trace of a busy
minute, and doorlock-check's kept pictures of a lock whose auto-lock comes
late, and measures what it drew, in its own font: no text stands over
another, no tick, restart, cross, triangle or line of the difference
crosses a text, and
every text is inside the picture. Each is kept as a screenshot.

    picture_browser_test.py REPLAY CHECK FAULTY_LOCK DOORLOCK SOURCE SCREENSHOT_DIR

Exit 77 (skipped) where Selenium or Chromium is missing, except under
CI=true, where that fails.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"needs {what}, which CI installs first")
        sys.exit(1)
    print(f"skipped: needs {what} (make deps installs it)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    missing("python3-selenium")

chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
driver_path = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
if not chromium or not driver_path:
    missing("chromium and chromium-driver")

replay, check, faulty, doorlock, source, shots = sys.argv[1:7]
os.makedirs(shots, exist_ok=True)
work = tempfile.mkdtemp()

# A busy minute: a pass every 200 ms, most of them one value, from a fixed
# seed, so that labels crowd and must make room for each other.
rng = random.Random(20261222)
busy = ["1 2 3 4", "wait 200"]
for _ in range(300):
    values = [-1] * 5
    values[rng.randrange(5)] = rng.choice([0, 1, 0, 1, rng.randrange(10)])
    busy += [" ".join(map(str, values)), "wait 200"]
busy += ["wait 11000"]
with open(os.path.join(work, "busy.scenario"), "w") as out:
    out.write("\n".join(busy) + "\n")
# A few seconds of doors and digits, for the checker: its lock lines come
# late from the faulty lock.
doors = ["1 2 3 4", "wait 400", "0 -1 -1 -1 -1", "wait 700", "1 -1 -1 -1 -1", "wait 500",
         "0 -1 -1 -1 -1", "wait 400", "-1 -1 -1 1 -1", "wait 300", "-1 -1 -1 2 -1", "wait 4000"]
with open(os.path.join(work, "doors.scenario"), "w") as out:
    out.write("\n".join(doors) + "\n")

pictures = {}
for name, scenario in [("front-door", os.path.join(source, "examples", "front-door.scenario")),
                       ("busy-minute", os.path.join(work, "busy.scenario"))]:
    path = os.path.join(work, name + ".svg")
    subprocess.run([replay, "--svg", path, scenario], check=True, stdout=subprocess.DEVNULL)
    pictures[name] = path
kept = os.path.join(work, "kept")
run = subprocess.run([check, "--only=auto-lock", "--only=doors.scenario", "--keep", kept,
                      "--scenario", os.path.join(work, "doors.scenario"), "--",
                      faulty, "late-lock", doorlock], stdout=subprocess.PIPE, text=True)
assert run.returncode == 1, run.stdout
for name in ["auto-lock", "doors.scenario"]:
    pictures["kept " + name] = os.path.join(kept, name + ".svg")

MEASURE = """
const svg = document.querySelector("svg");
const size = {width: svg.width.baseVal.value, height: svg.height.baseVal.value};
// A text's box: across as drawn, and up and down its font's square from
// the baseline, as the glyphs stand (the box of the whole line is taller).
const texts = [...svg.querySelectorAll("text")].map((text) => {
  const across = text.getBBox();
  const px = parseFloat(getComputedStyle(text).fontSize);
  const baseline = text.y.baseVal[0].value;
  return {text: text.textContent, left: across.x, right: across.x + across.width,
          top: baseline - 0.88 * px, bottom: baseline + 0.12 * px};
});
// The signs a text must keep clear of: ticks, restarts, the difference's
// lines, and a run's cross or triangle, each by its box.
const signs = [...svg.querySelectorAll("line.tick, line.restart, line.difference, line.cross, path.fired")]
  .map((sign) => {
    const box = sign.getBBox();
    return {kind: sign.getAttribute("class"), left: box.x, right: box.x + box.width,
            top: box.y, bottom: box.y + box.height};
  });
return {size, texts, signs};
"""

# Less than a pixel's touch is not an overlap a person sees.
TOUCH = 0.5


def overlap(a_from, a_to, b_from, b_to):
    return min(a_to, b_to) - max(a_from, b_from) > TOUCH


options = webdriver.ChromeOptions()
options.binary_location = chromium
for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars"]:
    options.add_argument(flag)
if hasattr(os, "geteuid") and os.geteuid() == 0:
    options.add_argument("--no-sandbox")  # Chromium will not start as root without it
browser = webdriver.Chrome(service=Service(driver_path), options=options)
faults = []
try:
    for name, path in pictures.items():
        browser.get("file://" + path)
        drawn = browser.execute_script(MEASURE)
        size, texts, signs = drawn["size"], drawn["texts"], drawn["signs"]
        browser.set_window_size(int(size["width"]) + 20, int(size["height"]) + 140)
        browser.save_screenshot(os.path.join(shots, name.replace(" ", "-") + ".png"))
        print(f"{name}: {len(texts)} texts, {len(signs)} signs, "
              f"{size['width']:.0f}x{size['height']:.0f} px")
        for i, a in enumerate(texts):
            if a["left"] < -TOUCH or a["right"] > size["width"] + TOUCH or a["bottom"] > size["height"]:
                faults.append(f"{name}: {a['text']!r} runs out of the picture")
            for b in texts[i + 1:]:
                if overlap(a["left"], a["right"], b["left"], b["right"]) and \
                        overlap(a["top"], a["bottom"], b["top"], b["bottom"]):
                    faults.append(f"{name}: {a['text']!r} and {b['text']!r} overlap")
            for sign in signs:
                # A line has no width: it crosses what stands on both its sides.
                across = sign["left"] - TOUCH, max(sign["right"], sign["left"] + 2 * TOUCH) + TOUCH
                if overlap(a["left"], a["right"], *across) and \
                        overlap(a["top"], a["bottom"], sign["top"], sign["bottom"]):
                    faults.append(f"{name}: a {sign['kind']} at {sign['left']:.1f} crosses {a['text']!r}")
finally:
    browser.quit()
    shutil.rmtree(work, ignore_errors=True)

for fault in faults[:40]:
    print(fault)
if faults:
    print(f"{len(faults)} faults")
    sys.exit(1)
print("every text stands clear")
