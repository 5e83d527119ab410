#!/usr/bin/python3
"""Lumarix as a screen reader meets it over the desktop's accessibility bus (AT-SPI): every
page's controls, hidden pages included, a moment after the window appears; each one named, no
two of a page sounding alike; and each page, chosen by its page tab's action as a screen reader
chooses it, showing its controls. Runs Lumarix under its own X server and session bus:
  dbus-run-session -- xvfb-run -a accessibility_bus_walk.py PATH-TO-LUMARIX
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

PAGES = ["Port Set", "EDID Config", "IP Config", "Net Config", "System Config"]
OPERATED = {"push button", "check box", "radio button", "combo box", "text", "page tab"}
# Controls whose captions are shared and whose names tell them apart, by page.
NAMED = {
    "Port Set": ["Input 3 to Output 6", "Input 3 to Output 5", "Input 3 to all outputs"],
    "EDID Config": ["Read input 2", "3D input 2"],
    "Net Config": ["Connect socket", "Connect device"],
    "System Config": ["Apply command", "Apply debug mode"],
}
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def descendants(node):
    for child in node:
        if child is not None:
            yield child
            # A combo box's editor and list are the toolkit's parts of it.
            if child.getRoleName() != "combo box":
                yield from descendants(child)


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


def lumarix():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Lumarix" and app.childCount > 0:
            return app
    return None


def page_tab_list(app):
    for node in descendants(app):
        if node.getRoleName() == "page tab list":
            return node
    return None


def pages_of(app):
    """The panes of the tab widget's stack, in tab order."""
    for node in descendants(app):
        if node.getRoleName() == "layered pane" and node.childCount == len(PAGES):
            return [node[i] for i in range(node.childCount)]
    return []


def controls(page):
    return [n for n in descendants(page) if n.getRoleName() in OPERATED]


def expect_tellable(title, page):
    heard = set()
    found = controls(page)
    check(found, f"{title}: no controls")
    for node in found:
        where = f"{title} / {node.getRoleName()} {node.name!r}"
        check(node.name != "" or node.getRoleName() == "text" and node.description != "",
              f"{where}: no name")
        said = (node.getRoleName(), node.name, node.description)
        check(said not in heard, f"{where}: sounds like another control ({node.description!r})")
        heard.add(said)
    names = {node.name for node in found}
    for name in NAMED.get(title, []):
        check(name in names, f"{title}: no control named {name!r}")


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def main():
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_CONFIG_HOME=tempfile.mkdtemp())
    program = subprocess.Popen([sys.argv[1]], env=env, stderr=subprocess.DEVNULL)
    try:
        app = wait_for(lumarix)
        if app is None:
            print("Lumarix did not appear on the accessibility bus")
            return 1
        # Every page's controls, the hidden pages' too, once the window is up.
        pages = wait_for(lambda: (lambda p: p if len(p) == len(PAGES) and all(
            controls(page) for page in p) else None)(pages_of(app)))
        if pages is None:
            print("the window's pages never showed all their controls")
            return 1
        for title, page in zip(PAGES, pages):
            expect_tellable(title, page)

        tabs = page_tab_list(app)
        titles = [tabs[i].name for i in range(tabs.childCount)] if tabs is not None else []
        check(titles[:len(PAGES)] == PAGES, f"the page tabs are {titles}")
        for index in reversed(range(len(PAGES))):
            tabs[index].queryAction().doAction(0)  # the page tab's own action, as a reader does
            page = pages_of(app)[index]
            shown = wait_for(lambda: showing(page) and all(
                showing(n) for n in controls(page) if n.getState().contains(
                    pyatspi.STATE_VISIBLE)))
            check(shown, f"{PAGES[index]}: chosen by the tab list, but its controls do not show")
    finally:
        program.terminate()
        program.wait()
    for failure in failures:
        print("FAIL:", failure)
    print("accessibility bus walk:", "failed" if failures else "every page tellable")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
