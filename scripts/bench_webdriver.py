#!/usr/bin/env python3
"""Median time per WebDriver command against one ChromeDriver: our C++ client,
plain libcurl requests (the floor), and the Python Selenium client.

Selenium is no dependency of the project: the first run installs it with pip
into build/bench-cache/selenium, and later runs take it from there (remove
that folder to install it afresh).  Usage: bash scripts/bench.sh webdriver [ROUNDS]
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
SELENIUM_CACHE = os.path.join(BUILD, "bench-cache", "selenium")
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 300
CHROME = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
ARGS = ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
        "--disable-background-networking", "--disable-component-update"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def build_bench():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DTAVIX_BUILD_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", "3", "--target", "tavix_bench_webdriver"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(BUILD, "tavix_bench_webdriver")


def selenium_medians(url, site):
    sys.path.insert(0, site)
    import selenium
    from selenium import webdriver
    from selenium.webdriver.common.by import By

    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROME
    for a in ARGS:
        opts.add_argument(a)
    d = webdriver.Remote(command_executor=url, options=opts)
    try:
        d.get("data:text/html,<div id='t'>hello bench</div><p>a</p><p>b</p>")
        el = d.find_elements(By.XPATH, "//div[@id='t']")[0]
        rows = {
            "find_elements": lambda: d.find_elements(By.XPATH, "//div[@id='t']"),
            "get_text": lambda: el.text,
            "execute_script": lambda: d.execute_script("return 1 + 1;"),
        }
        out = {}
        for name, f in rows.items():
            for _ in range(20):
                f()
            times = []
            for _ in range(ROUNDS):
                t = time.perf_counter()
                f()
                times.append((time.perf_counter() - t) * 1e6)
            out[name] = statistics.median(times)
        return selenium.__version__, out
    finally:
        d.quit()


def selenium_site():
    """The folder that holds Selenium: installed on the first run, kept for
    the next ones. The install goes to a folder beside it first, so that a
    broken-off install is never taken for a finished one."""
    rel = os.path.relpath(SELENIUM_CACHE, ROOT)
    if os.path.isdir(SELENIUM_CACHE):
        print("selenium: from %s" % rel, flush=True)
        return SELENIUM_CACHE
    print("selenium: installing into %s (first run only)" % rel, flush=True)
    parent = os.path.dirname(SELENIUM_CACHE)
    os.makedirs(parent, exist_ok=True)
    partial = tempfile.mkdtemp(prefix="selenium-", dir=parent)
    try:
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--disable-pip-version-check",
                        "--target", partial, "selenium"], check=True)
        os.rename(partial, SELENIUM_CACHE)
    finally:
        shutil.rmtree(partial, ignore_errors=True)
    return SELENIUM_CACHE


def main():
    bench = build_bench()
    site = selenium_site()
    port = free_port()
    url = "http://127.0.0.1:%d" % port
    driver = subprocess.Popen([DRIVER, "--port=%d" % port], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        for _ in range(200):
            try:
                urllib.request.urlopen(url + "/status", timeout=1).read()
                break
            except OSError:
                time.sleep(0.05)
        ours = json.loads(subprocess.run([bench, url, CHROME, str(ROUNDS)], check=True,
                                         capture_output=True, text=True).stdout)
        selenium_version, sel = selenium_medians(url, site)
    finally:
        driver.terminate()
        driver.wait(10)
    print("median microseconds per command (%d rounds; selenium %s)" % (ROUNDS, selenium_version))
    print("%-16s %10s %10s %10s %12s %12s" % ("command", "ours", "curl", "selenium", "ours/curl", "ours/selen"))
    for name in ("find_elements", "get_text", "execute_script"):
        o, c, s = ours["ours"][name], ours["curl"][name], sel[name]
        print("%-16s %10.0f %10.0f %10.0f %12.2f %12.2f" % (name, o, c, s, o / c, o / s))


if __name__ == "__main__":
    main()
