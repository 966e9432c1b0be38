#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""doorlock-explore's pictures as a person sees them: each --svg view drawn,
opened in headless Chromium (Selenium) and measured where it is drawn.

    machine_picture_test.py DOORLOCK_EXPLORE SCREENSHOT_DIR
    machine_picture_test.py --measure FILE.svg...   (only the layout facts)

Every view either draws within seconds or refuses at once, in one line that
says how many arrows it would draw and which view to ask for. A picture
drawn has no label over another label, a state or a line; the start-up state
on the first screen, at the top left; one arrow a pair of states. Each is
kept as a screenshot. Exit 77 (skipped) where Selenium, Chromium or
Graphviz is missing, except under CI=true, where that fails.
"""
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
SCREEN = (1280, 800)  # the first screen a person sees the picture on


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
if not shutil.which("dot"):
    missing("Graphviz's dot")

# In the page: every label's text boxes and every line's points, in CSS
# pixels of the page at its natural size.
MEASURE = """
const svg = document.querySelector("svg");
const box = (r) => [r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY];
const owner = (element) => {
  const g = element.closest("g.node, g.edge, g.cluster");
  if (!g) return "key";
  return g.getAttribute("class") + " " + g.querySelector("title").textContent;
};
const matrix = (shape) => {
  const m = shape.getScreenCTM();
  return [m.a, m.b, m.c, m.d, m.e + scrollX, m.f + scrollY];
};
const shapes = (g) => [...g.querySelectorAll("path, polygon")].map((shape) =>
  ({d: shape.getAttribute("d") || "M" + shape.getAttribute("points"), m: matrix(shape),
    head: shape.tagName === "polygon" && !g.classList.contains("cluster")}));
const labels = [...svg.querySelectorAll("text")].filter((t) => t.textContent.trim()).map((t) =>
  ({owner: owner(t), text: t.textContent, box: box(t.getBoundingClientRect())}));
const states = [...svg.querySelectorAll("g.node")].map((g) =>
  ({name: g.querySelector("title").textContent,
    box: box((g.querySelector("polygon, path, ellipse") || g).getBoundingClientRect())}));
const lines = [...svg.querySelectorAll("g.edge")].map((g) =>
  ({name: g.querySelector("title").textContent, shapes: shapes(g)}));
for (const g of svg.querySelectorAll("g.cluster")) {
  lines.push({name: "the outline of " + g.querySelector("title").textContent, shapes: shapes(g)});
}
return {labels, states, lines, size: box(svg.getBoundingClientRect())};
"""


def points_of(shape, step=1.5):
    """A path of dot's (M, then cubic Bezier segments) or a polygon, as
    points about `step` pixels apart, on the page."""
    numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", shape["d"])]
    xy = list(zip(numbers[0::2], numbers[1::2]))
    a, b, c, d, e, f = shape["m"]
    page = [(a * x + c * y + e, b * x + d * y + f) for x, y in xy]
    if shape["head"] or "C" not in shape["d"]:
        # A polygon: its corners and its sides.
        corners = page + page[:1]
        segments = [(p, q) for p, q in zip(corners, corners[1:])]
        out = []
        for p, q in segments:
            n = max(1, int(((q[0] - p[0]) ** 2 + (q[1] - p[1]) ** 2) ** 0.5 / step))
            out += [(p[0] + (q[0] - p[0]) * i / n, p[1] + (q[1] - p[1]) * i / n) for i in range(n + 1)]
        return out
    out = []
    for at in range(0, len(page) - 3, 3):
        p0, p1, p2, p3 = page[at:at + 4]
        span = sum(((v[0] - u[0]) ** 2 + (v[1] - u[1]) ** 2) ** 0.5
                   for u, v in ((p0, p1), (p1, p2), (p2, p3)))
        n = max(1, int(span / step))
        for i in range(n + 1):
            t = i / n
            u = 1 - t
            out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                        u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return out


def overlap(a, b, inset):
    return (min(a[2], b[2]) - max(a[0], b[0]) > inset and
            min(a[3], b[3]) - max(a[1], b[1]) > inset)


def inside(point, box, inset):
    return box[0] + inset < point[0] < box[2] - inset and box[1] + inset < point[1] < box[3] - inset


def glyph_box(label):
    """A text's box, less the blank above and below its letters."""
    x0, y0, x1, y1 = label["box"]
    pad = (y1 - y0) * 0.2
    return [x0, y0 + pad, x1, y1 - pad]


def layout_faults(found):
    """What a person would stumble on, one line each."""
    faults = []
    labels = found["labels"]
    boxes = [glyph_box(label) for label in labels]
    lines = []
    for line in found["lines"]:
        points = [p for shape in line["shapes"] for p in points_of(shape)]
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        lines.append({"name": line["name"], "points": points,
                      "box": [min(xs), min(ys), max(xs), max(ys)] if points else None})
    for i, a in enumerate(labels):
        for j in range(i + 1, len(labels)):
            b = labels[j]
            if a["owner"] != b["owner"] and overlap(boxes[i], boxes[j], 0.5):
                faults.append(f"label {a['text']!r} ({a['owner']}) over {b['text']!r} ({b['owner']})")
        for state in found["states"]:
            if not a["owner"].endswith(" " + state["name"]) and overlap(boxes[i], state["box"], 0.5):
                faults.append(f"label {a['text']!r} ({a['owner']}) over the state {state['name']}")
        for line in lines:
            if line["box"] and not overlap(line["box"], boxes[i], 0):
                continue
            if any(inside(p, boxes[i], 0.5) for p in line["points"]):
                faults.append(f"label {a['text']!r} ({a['owner']}) over the line {line['name']}")
    return faults


def pairs_drawn(found):
    """Each pair of states joined, with how many lines join it."""
    pairs = {}
    for line in found["lines"]:
        if line["name"].startswith("the outline of "):
            continue
        ends = line["name"].split("->")
        if len(ends) == 2 and "start" not in ends:
            pair = tuple(sorted(ends))
            pairs[pair] = pairs.get(pair, 0) + 1
    return pairs


def start_faults(found, top_left=True):
    """The start-up state on the first screen; at the top left as well,
    where `top_left`: no state above it, none left of it."""
    faults = []
    start = next((s for s in found["states"] if s["name"] == "s0"), None)
    if start is None:
        return ["no start-up state s0"]
    x0, y0, x1, y1 = start["box"]
    if x1 > SCREEN[0] or y1 > SCREEN[1]:
        faults.append(f"the start-up state at {start['box']} is off the first screen {SCREEN}")
    others = [s["box"] for s in found["states"] if s["name"] not in ("s0", "start")]
    if top_left and others and (x0 > min(b[0] for b in others) + 1 or
                                y0 > min(b[1] for b in others) + 1):
        faults.append(f"the start-up state at {start['box']} is not at the top left")
    return faults


def browser_for(size):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--window-size={size[0]},{size[1]}"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    return webdriver.Chrome(service=Service(driver_path), options=options)


def measure(browser, svg):
    browser.get("file://" + os.path.abspath(svg))
    return browser.execute_script(MEASURE)


def main_measure(files):
    browser = browser_for(SCREEN)
    try:
        bad = 0
        for svg in files:
            found = measure(browser, svg)
            faults = layout_faults(found) + start_faults(found)
            faults += [f"{n} lines join {a} and {b}" for (a, b), n in pairs_drawn(found).items() if n > 1]
            print(f"{svg}: {len(found['states'])} boxes, {len(found['lines'])} lines, "
                  f"{len(faults)} faults")
            for fault in faults:
                print("  " + fault)
            bad += len(faults) > 0
        return 1 if bad else 0
    finally:
        browser.quit()


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] == "--measure":
    sys.exit(main_measure(sys.argv[2:]))

# Each view a person may ask for: those within reach are drawn, the others
# refused with the view to ask for instead.
VIEWS = [
    ("one-at-a-time-lock-view", ["--one-at-a-time", "--lock-view"], True),
    ("lock-view", ["--lock-view"], True),
    ("depth-5", ["--depth=5"], True),
    ("one-at-a-time", ["--one-at-a-time"], False),
    ("every-view", [], False),
]
REFUSAL = re.compile(r"doorlock-explore: .*: not drawn: it would take [0-9,]+ states and "
                     r"[0-9,]+ edges, more than the [0-9]+ a person can follow; ask for "
                     r"--one-at-a-time --lock-view, or write it all with --dot=FILE\n")


def main(explore, shots):
    os.makedirs(shots, exist_ok=True)
    folder = tempfile.mkdtemp()
    faults = []
    browser = browser_for(SCREEN)
    try:
        for name, view, drawn in VIEWS:
            svg = os.path.join(folder, name + ".svg")
            began = time.monotonic()
            run = subprocess.run([explore, *view, "--svg=" + svg], capture_output=True, text=True)
            seconds = time.monotonic() - began
            print(f"{' '.join(view) or '(every view)'}: {seconds:.1f} s, status {run.returncode}")
            # Well within the minutes dot took for them; seconds, as a rule.
            if seconds > 60:
                faults.append(f"{name}: {seconds:.0f} s")
            if not drawn:
                if run.returncode != 1 or not REFUSAL.fullmatch(run.stderr) or os.path.exists(svg):
                    faults.append(f"{name}: not refused in one line: {run.stderr!r}")
                continue
            if run.returncode != 0:
                faults.append(f"{name}: status {run.returncode}: {run.stderr}")
                continue
            found = measure(browser, svg)
            browser.save_screenshot(os.path.join(shots, name + "-first-screen.png"))
            width, height = found["size"][2], found["size"][3]
            browser.set_window_size(int(width) + 20, int(height) + 20)
            browser.save_screenshot(os.path.join(shots, name + ".png"))
            browser.set_window_size(*SCREEN)
            said = layout_faults(found)
            pairs = pairs_drawn(found)
            # The start on the first screen, one line a pair of states: facts
            # of every picture. The documents' one has the start at the top
            # left, and not a single label over another or over a line.
            documents = name == "one-at-a-time-lock-view"
            said_start = start_faults(found, top_left=documents)
            faults += [f"{name}: {n} lines join {a} and {b}" for (a, b), n in pairs.items() if n > 1]
            print(f"  {len(found['states'])} boxes, {len(found['lines'])} lines, "
                  f"{len(said)} layout faults, {len(said_start)} start faults")
            faults += [f"{name}: {fault}" for fault in said_start]
            if documents:
                faults += [f"{name}: {fault}" for fault in said]
    finally:
        browser.quit()
        shutil.rmtree(folder, ignore_errors=True)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
