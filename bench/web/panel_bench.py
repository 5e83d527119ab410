#!/usr/bin/python3
"""The browser panel's figures in headless Chromium over loopback, each beside a baseline from the
same run and the same lumarixd:

- the bytes of a first load (every file, the log-in answer and the events' first message),
  beside a static page of the same size that the same service serves;
- the time to the first paint of the site page with 3 and with 300 devices (to the frame in which
  every card is drawn, and the panel's first paint of anything), beside that static page's first
  paint; the browser's cache is off, so every load fetches every file;
- the time from a route set on a switcher-sim's console to its display in the browser's grid
  (median, p99), beside the time until the API reports it (polled every few milliseconds): the
  panel's own share is the difference. The service reads a device's routes once a second, so both
  lie between 0 and one poll period.

Usage: bench/web/panel_bench.py [--loads N] [--routes N] [--devices 3,300]  (after the build)"""

import argparse
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "daemon", "web"))
os.environ.setdefault("LUMARIXD", os.path.join(ROOT, "build", "daemon", "lumarixd"))
os.environ.setdefault("SWITCHER_SIM", os.path.join(ROOT, "build", "sim", "switcher-sim"))
from panel_site import PASSWORD, Site, chrome, wait_until  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

# Notes, in the page, the first paint and the frame after the one in which `want` elements of
# `selector` exist: the site page's cards, the static page's last paragraph.
PAINT_PROBE = """
window.__bench = {};
new PerformanceObserver((list) => list.getEntries().forEach((e) => {
  if (e.name === 'first-contentful-paint') window.__bench.fcp = e.startTime;
})).observe({type: 'paint', buffered: true});
const [selector, want] = JSON.parse(localStorage.getItem('benchWant') || '["", 0]');
const look = () => {
  if (want && document.querySelectorAll(selector).length >= want) {
    requestAnimationFrame(() => { window.__bench.cards = performance.now(); });
  } else {
    requestAnimationFrame(look);
  }
};
requestAnimationFrame(look);
"""

# Notes the wall-clock time at which a grid control becomes the pressed one.
ROUTE_PROBE = """
window.__seen = {};
new MutationObserver((list) => list.forEach((m) => {
  if (m.target.getAttribute('aria-pressed') === 'true') window.__seen[m.target.getAttribute('aria-label')] = Date.now();
})).observe(document.querySelector('table.grid'), {subtree: true, attributes: true, attributeFilter: ['aria-pressed']});
"""


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def line(name, values, unit="ms"):
    return f"  {name:<46} median {statistics.median(values):8.1f} {unit}   p99 {quantile(values, 0.99):8.1f} {unit}   (n={len(values)})"


def installed_copy(folder):
    """lumarixd in PREFIX/bin with the panel in PREFIX/share/lumarix/web, as the package has it, so
    that the same service serves the static page beside the panel."""
    prefix = os.path.join(folder, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    program = os.path.join(prefix, "bin", "lumarixd")
    shutil.copy2(os.environ["LUMARIXD"], program)
    shutil.copytree(os.path.join(ROOT, "daemon", "web", "panel"), os.path.join(prefix, "share", "lumarix", "web"))
    return program, os.path.join(prefix, "share", "lumarix", "web")


def first_load_bytes(driver):
    entries = driver.execute_script(
        "return performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))"
        ".map(e => [e.name, e.decodedBodySize, e.transferSize])")
    frames = 0
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.webSocketFrameReceived" and not frames:
            frames = len(message["params"]["response"]["payloadData"].encode())
    return entries, frames


def run(count, loads, routes, folder):
    program, web = installed_copy(folder)
    site = Site(count, {"olivia": "operator"}, program=program, online_timeout=120)
    driver = chrome(1920, 1080, performance_log=True)  # the log carries the WebSocket's frames
    try:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        def log_in():
            driver.get("about:blank")
            driver.get(site.url + "/")
            wait_until(lambda: driver.find_elements(By.ID, "login-user"), 10, "the log-in form")
            driver.get_log("performance")
            driver.find_element(By.ID, "login-user").send_keys("olivia")
            driver.find_element(By.ID, "login-password").send_keys(PASSWORD)
            driver.find_element(By.CSS_SELECTOR, "form.login button").click()
            wait_until(lambda: len(driver.find_elements(By.CSS_SELECTOR, ".cards .card")) == count, 60, "the cards")

        log_in()
        time.sleep(0.3)
        entries, snapshot = first_load_bytes(driver)
        files = sum(size for _, size, _ in entries)
        total = files + snapshot

        # The static page: one HTML file of the first load's size, from the same service.
        filler = "<p>" + ("The quick brown fox jumps over the lazy dog. " * 40) + "</p>\n"
        body = "<!doctype html><html lang=en><meta charset=utf-8><title>static</title><h1>Static</h1>\n"
        while len(body) + len(filler) < total:
            body += filler
        body += "x" * (total - len(body) - len("</html>")) + "</html>"
        with open(os.path.join(web, "static.html"), "w") as f:
            f.write(body)
        site.stop()
        site.start()  # the service reads its panel folder at start, and forgets its sessions
        log_in()

        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PAINT_PROBE})
        paragraphs = body.count("<p>")
        figures = {"panel": ([], []), "static": ([], [])}
        for _ in range(loads):
            for page, path, want in [("panel", "/#/", [".cards .card", count]), ("static", "/static.html", ["p", paragraphs])]:
                driver.execute_script("localStorage.setItem('benchWant', arguments[0])", json.dumps(want))
                driver.get("about:blank")
                driver.get(site.url + path)
                b = wait_until(lambda: driver.execute_script("return window.__bench.cards && window.__bench.fcp && window.__bench"), 30, page)
                figures[page][0].append(b["fcp"])
                figures[page][1].append(b["cards"])

        print(f"\n== {count} devices")
        print(f"  first load: {total / 1024:.1f} KiB uncompressed ({files / 1024:.1f} KiB of files and answers "
              f"in {len(entries)} requests, {snapshot / 1024:.1f} KiB of the events' snapshot); "
              f"the static page {len(body) / 1024:.1f} KiB in 1 request")
        print(line("site page: first paint", figures["panel"][0]))
        print(line("baseline: the static page's first paint", figures["static"][0]))
        print(line("site page: every card drawn", figures["panel"][1]))
        print(line("baseline: the static page wholly drawn", figures["static"][1]))

        if routes:
            sim = site.sims["dev01"]
            driver.get(site.url + "/#/device/dev01")
            wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, "table.grid"), 10, "the grid")
            driver.execute_script(ROUTE_PROBE)
            shown, known = [], []
            current = sim.routes()
            for i in range(routes):
                output = 1 + i % 8
                input_ = 1 + (current[output] % 8)
                current[output] = input_
                name = f"Input {input_} to Output {output}"
                driver.execute_script("delete window.__seen[arguments[0]]", name)
                time.sleep(random.uniform(0, 1.0))  # anywhere in the service's poll period
                start = time.time() * 1000
                sim.console(f"route {output} {input_}")
                api = None
                while True:
                    if api is None and site.api("GET", "/api/devices/dev01")[1]["routes"][output - 1] == input_:
                        api = time.time() * 1000 - start
                    seen = driver.execute_script("return window.__seen[arguments[0]]", name)
                    if seen and api is not None:
                        break
                    if time.time() * 1000 - start > 5000:
                        raise AssertionError(f"{name} not shown")
                    time.sleep(0.003)
                shown.append(seen - start)
                known.append(api)
            print(line("route on the sim -> shown in the browser", shown))
            print(line("baseline: route on the sim -> in the API", known))
            print(line("the panel's share (browser - API)", [s - k for s, k in zip(shown, known)]))
    finally:
        driver.quit()
        site.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loads", type=int, default=15)
    parser.add_argument("--routes", type=int, default=100)
    parser.add_argument("--devices", default="3,300")
    args = parser.parse_args()
    print(f"Chromium headless over loopback; {args.loads} cold loads per page, {args.routes} routes")
    for count in [int(c) for c in args.devices.split(",")]:
        with tempfile.TemporaryDirectory(prefix="panel-bench-") as folder:
            run(count, args.loads, args.routes, folder)


if __name__ == "__main__":
    main()
