# SPDX-License-Identifier: GPL-3.0-or-later
"""Headless Chromium from Debian, driven by Selenium, as the browser tests
open it. Imported, it finds both, or ends the test: skipped (exit 77) where
either is missing, except under CI=true, where that fails."""
import os
import shutil
import sys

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

# Every browser a test opens: without a window, and quiet, nothing fetched
# or updated behind its back.
FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"]


def browser(*flags, env=None):
    """A browser with FLAGS and `flags`; `env`, the environment its driver
    starts it in."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in FLAGS + list(flags):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    service = Service(driver_path, env=env) if env is not None else Service(driver_path)
    return webdriver.Chrome(service=service, options=options)
