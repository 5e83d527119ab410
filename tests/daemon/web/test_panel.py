"""The browser panel in headless Chromium against a real lumarixd and real switcher-sims: log-in,
routing by grid, picker and keyboard, live changes from elsewhere, locks, roles, labels, scenes,
undo, and the offline banner with its catch-up."""

import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(__file__))
import panel_site  # noqa: E402
from panel_site import PASSWORD, Relay, Site, chrome, wait_until  # noqa: E402

SCREENSHOTS = os.environ.get("PANEL_SCREENSHOTS")  # a folder: the README's pictures go there


class Panel:
    """One browser on the site, found by what assistive technology finds: accessible names."""

    def __init__(self, site, width=1920, height=1080, mobile=False, url=None):
        self.site = site
        self.url = url or site.url
        self.driver = chrome(width, height, mobile)

    def quit(self):
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"
                  and "401" not in e["message"] and "409" not in e["message"]
                  and "ERR_CONNECTION_REFUSED" not in e["message"] and "/api/events" not in e["message"]
                  and "504" not in e["message"]]
        self.driver.quit()
        return errors

    def open(self, fragment="#/"):
        self.driver.get(self.url + "/" + fragment)

    def wait(self, check, timeout=10, what="the page"):
        # A page that redraws a list leaves the elements found before it stale: look again.
        return WebDriverWait(self.driver, timeout, poll_frequency=0.02,
                             ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda _: check(), message=f"timed out waiting for {what}")

    # The controls whose label, text or aria-label is the name; the browser's own computation
    # of the accessible name then decides.
    _CANDIDATES = """
        const [css, name] = arguments;
        return [...document.querySelectorAll(css)].filter(e =>
          e.getAttribute('aria-label') === name || e.textContent.trim() === name ||
          (e.id && [...document.querySelectorAll('label')].some(l => l.htmlFor === e.id && l.textContent.trim() === name)));
    """

    def named(self, name, css="button, a, input, select"):
        """The one control whose accessible name is `name`."""
        def find():
            found = [e for e in self.driver.execute_script(self._CANDIDATES, css, name)
                     if e.accessible_name == name]
            return found[0] if len(found) == 1 else None
        return self.wait(find, what=f"a control named {name!r}")

    def absent(self, name, css="button, a, input, select"):
        return not self.driver.execute_script(self._CANDIDATES, css, name)

    def description(self, element):
        ids = (element.get_attribute("aria-describedby") or "").split()
        return " ".join(self.driver.find_element(By.ID, i).text for i in ids)

    def log_in(self, user):
        self.open()
        self.named("User", "input").send_keys(user)
        self.named("Password", "input").send_keys(PASSWORD)
        self.named("Log in").click()
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".cards .card"), what="the site page")

    def device(self, display_name):
        self.named(display_name, "a").click()
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".routing button"), what="the device page")

    def shot(self, name):
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(SCREENSHOTS, name))


class PanelCase(unittest.TestCase):
    users = {"olivia": "operator", "oscar": "operator", "ivan": "installer", "vera": "viewer"}
    count = 2
    http = ""  # more keys of [http]

    @classmethod
    def setUpClass(cls):
        cls.site = Site(cls.count, cls.users, http=cls.http)

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def setUp(self):
        self.panels = []

    def tearDown(self):
        for panel in self.panels:
            self.assertEqual(panel.quit(), [], "the browser's console reported errors")

    def panel(self, **kwargs):
        panel = Panel(self.site, **kwargs)
        self.panels.append(panel)
        return panel

    def route_by_api(self, device, input_, output):
        status, body = self.site.api("POST", f"/api/devices/{device}/route", {"input": input_, "output": output})
        self.assertEqual(status, 200, body)


class ServingTest(PanelCase):
    def test_files_carry_their_types_caching_and_a_self_only_policy(self):
        cases = [("/", "text/html"), ("/js/app.js", "text/javascript"), ("/panel.css", "text/css"),
                 ("/icon.svg", "image/svg+xml")]
        for path, kind in cases:
            with self.subTest(path=path):
                with urllib.request.urlopen(self.site.url + path) as answer:
                    self.assertTrue(answer.headers["Content-Type"].startswith(kind))
                    self.assertEqual(answer.headers["Cache-Control"], "no-cache")
                    policy = answer.headers["Content-Security-Policy"]
                    self.assertIn("default-src 'none'", policy)
                    self.assertIn("script-src 'self'", policy)
                    self.assertNotIn("unsafe", policy)
                    etag = answer.headers["ETag"]
                    size = len(answer.read())
                with urllib.request.urlopen(urllib.request.Request(self.site.url + path, method="HEAD")) as head:
                    self.assertEqual((head.read(), int(head.headers["Content-Length"])), (b"", size))
                again = urllib.request.Request(self.site.url + path, headers={"If-None-Match": etag})
                with self.assertRaises(urllib.error.HTTPError) as cached:
                    urllib.request.urlopen(again)
                self.assertEqual(cached.exception.code, 304)
        for path in ["/nosuch.js", "/../CMakeLists.txt", "/js/%2e%2e/index.html", "/PanelFiles.cpp"]:
            with self.subTest(path=path), self.assertRaises(urllib.error.HTTPError) as missing:
                urllib.request.urlopen(self.site.url + path)
            self.assertEqual(missing.exception.code, 404)

    def test_an_installed_folder_beside_the_program_comes_before_the_built_in_copy(self):
        with tempfile.TemporaryDirectory() as prefix:
            os.makedirs(os.path.join(prefix, "bin"))
            program = shutil.copy2(panel_site.LUMARIXD, os.path.join(prefix, "bin", "lumarixd"))
            web = os.path.join(prefix, "share", "lumarix", "web")
            os.makedirs(web)
            with open(os.path.join(web, "index.html"), "w") as f:
                f.write("<!doctype html><title>installed</title>")
            site = Site(1, program=program)
            try:
                with urllib.request.urlopen(site.url + "/") as answer:
                    self.assertIn(b"<title>installed</title>", answer.read())
                with self.assertRaises(urllib.error.HTTPError):
                    urllib.request.urlopen(site.url + "/js/app.js")  # none of the built-in copy
            finally:
                site.close()

    def test_the_first_load_is_small_and_asks_no_other_host(self):
        panel = self.panel()
        panel.log_in("olivia")
        entries = panel.driver.execute_script(
            "return performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))"
            ".map(e => [e.name, e.decodedBodySize])")
        self.assertEqual({re.match(r"^\w+://[^/]+", name).group(0) for name, _ in entries}, {self.site.url})
        self.assertLess(sum(size for _, size in entries), 150 * 1024)


class RoutingTest(PanelCase):
    def test_a_click_in_the_grid_routes_pending_until_the_device_confirms(self):
        sim = self.site.sims["dev01"]
        panel = self.panel()
        panel.log_in("olivia")
        panel.device("dev01")
        sim.console("fault delay 600")
        try:
            cell = panel.named("Input 3 to Output 6")
            self.assertEqual(cell.get_attribute("aria-pressed"), "false")
            cell.click()
            panel.wait(lambda: "Pending" in panel.description(cell), what="pending")
            self.assertEqual(cell.get_attribute("aria-pressed"), "false")  # not shown as routed yet
            panel.wait(lambda: cell.get_attribute("aria-pressed") == "true", what="the confirmed route")
            self.assertNotIn("Pending", panel.description(cell))
            self.assertEqual(sim.routes()[6], 3)
        finally:
            sim.console("fault off")

    def test_a_route_the_device_does_not_confirm_says_so(self):
        sim = self.site.sims["dev02"]
        panel = self.panel()
        panel.log_in("olivia")
        panel.device("dev02")
        cell = panel.named("Input 5 to Output 4")
        sim.console("fault silent")
        try:
            cell.click()
            panel.wait(lambda: "Failed" in panel.description(cell), 30, "the failure")
            self.assertEqual(cell.get_attribute("aria-pressed"), "false")
        finally:
            sim.console("fault off")
        wait_until(lambda: self.site.api("GET", "/api/devices/dev02")[1]["online"], 20, "dev02 back")

    def test_the_picker_routes_at_phone_width(self):
        sim = self.site.sims["dev01"]
        panel = self.panel(width=360, height=780, mobile=True)
        panel.log_in("olivia")
        panel.device("dev01")
        output = panel.named("Output 2")
        output.click()
        panel.named("Input 5").click()
        panel.wait(lambda: panel.description(output).startswith("Input 5") and "Pending" not in panel.description(output),
                   what="output 2 on input 5")
        self.assertEqual(sim.routes()[2], 5)
        self.assertEqual(panel.driver.switch_to.active_element, output)  # focus came back

    def test_routes_set_elsewhere_appear_without_reload(self):
        sim = self.site.sims["dev02"]
        panel = self.panel()
        panel.log_in("oscar")
        card_row = lambda n: panel.driver.find_elements(By.CSS_SELECTOR, ".card")[1].find_elements(By.CSS_SELECTOR, "li")[n - 1]
        self.route_by_api("dev02", 7, 1)
        panel.wait(lambda: card_row(1).text.endswith("Input 7"), what="the API's route on the card")
        panel.device("dev02")
        sim.console("route 8 2")  # the front panel: seen at the next poll
        panel.wait(lambda: panel.named("Input 2 to Output 8").get_attribute("aria-pressed") == "true",
                   what="the console's route in the grid")
        panel.wait(lambda: "by device" in panel.driver.find_element(By.TAG_NAME, "main").text, what="who changed it")

    def test_keyboard_only_routes_an_output(self):
        sim = self.site.sims["dev01"]
        panel = self.panel()
        panel.open()
        active = lambda: panel.driver.switch_to.active_element

        def tab_to(check, what):
            for _ in range(40):
                if check(active()):
                    return active()
                active().send_keys(Keys.TAB)
            self.fail(f"Tab never reached {what}")

        # The form has the focus: type, Tab, type, Enter.
        panel.wait(lambda: active().accessible_name == "User", what="the focus on User")
        active().send_keys("olivia", Keys.TAB, PASSWORD, Keys.ENTER)
        panel.wait(lambda: panel.driver.find_elements(By.CSS_SELECTOR, ".cards .card"), what="the site page")
        tab_to(lambda e: e.tag_name == "a" and e.accessible_name == "dev01", "the card's link").send_keys(Keys.ENTER)
        cell = tab_to(lambda e: "cell" in (e.get_attribute("class") or ""), "the grid")
        self.assertEqual(cell.accessible_name, "Input 1 to Output 1")
        for key in [Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT]:
            active().send_keys(key)
        cell = active()
        self.assertEqual(cell.accessible_name, "Input 4 to Output 3")
        cell.send_keys(Keys.ENTER)
        panel.wait(lambda: cell.get_attribute("aria-pressed") == "true", what="the route by Enter")
        self.assertEqual(sim.routes()[3], 4)
        cell.send_keys(Keys.TAB)  # Tab leaves the grid in one step
        self.assertNotIn("cell", active().get_attribute("class") or "")


class LocksRolesLabelsTest(PanelCase):
    def test_a_locked_output_refuses_another_users_press_naming_the_owner(self):
        sim = self.site.sims["dev01"]
        owner = self.panel()
        owner.log_in("olivia")
        owner.device("dev01")
        owner.named("Lock Output 7").click()
        owner.named("Unlock Output 7")
        other = self.panel()
        other.log_in("oscar")
        self.assertIn("locked by olivia", other.driver.find_element(By.CSS_SELECTOR, ".card").text)
        other.device("dev01")
        before = sim.routes()[7]
        cell = other.named("Input 2 to Output 7" if before != 2 else "Input 3 to Output 7")
        self.assertIn("Locked by olivia", other.description(cell))
        cell.click()
        other.wait(lambda: "Failed" in other.description(cell) and "olivia" in other.description(cell), what="the refusal")
        self.assertEqual(sim.routes()[7], before)
        owner.named("Unlock Output 7").click()
        other.wait(lambda: "Locked" not in other.description(cell), what="the lock's end on the other page")

    def test_an_installers_label_shows_on_every_open_page_and_operators_see_no_installer_controls(self):
        self.route_by_api("dev02", 3, 6)  # so that the site page's card names input 3
        operator = self.panel()
        operator.log_in("olivia")
        operator.device("dev02")
        for name in ["Edit labels", "Restart", "Factory defaults", "Power off", "Save IP record",
                     "Save device name", "Apply the EDID of Input 1"]:
            with self.subTest(name=name):
                self.assertTrue(operator.absent(name))
        site_page = self.panel(width=360, height=780, mobile=True)
        site_page.log_in("oscar")
        installer = self.panel()
        installer.log_in("ivan")
        installer.device("dev02")
        installer.named("Restart")
        installer.named("Apply the EDID of Input 1")
        installer.named("Edit labels").click()
        field = installer.named("Label of Input 3", "input")
        field.clear()
        field.send_keys("Apple TV")
        installer.named("Save labels").click()
        operator.named("Apple TV to Output 6")
        site_page.wait(lambda: "Apple TV" in site_page.driver.find_elements(By.CSS_SELECTOR, ".card")[1].text,
                       what="the label on the site page")
        installer.named("Edit labels").click()
        field = installer.named("Label of Input 3", "input")
        field.clear()
        installer.named("Save labels").click()  # an empty label is the default again
        operator.named("Input 3 to Output 6")

    def test_an_installers_restart_asks_first_and_cancel_is_the_default(self):
        def commands():  # what the hub sent to dev02, as /metrics counts it
            request = urllib.request.Request(self.site.url + "/metrics",
                                             headers={"Authorization": f"Bearer {self.site.token}"})
            text = urllib.request.urlopen(request).read().decode()
            return sum(float(n) for n in re.findall(r'^lumarix_commands_total\{device="dev02"[^}]*\} (\S+)$', text, re.M))
        before = commands()
        panel = self.panel()
        panel.log_in("ivan")
        panel.device("dev02")
        panel.named("Restart").click()
        self.assertEqual(panel.driver.switch_to.active_element.text, "Cancel")
        panel.driver.switch_to.active_element.send_keys(Keys.ENTER)
        panel.named("Restart").click()
        panel.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.assertEqual(commands(), before)
        panel.named("Restart").click()
        panel.named("Restart", "dialog button").click()
        panel.wait(lambda: "Restart: done" in panel.driver.find_element(By.ID, "notice").text, 30, "the outcome")
        self.assertEqual(commands(), before + 1)

    def test_a_viewer_can_look_but_not_route(self):
        panel = self.panel()
        panel.log_in("vera")
        panel.device("dev01")
        cell = panel.named("Input 8 to Output 8")
        self.assertEqual(cell.get_attribute("aria-disabled"), "true")
        before = self.site.sims["dev01"].routes()
        cell.click()
        self.assertEqual(self.site.sims["dev01"].routes(), before)


class ScenesUndoTest(PanelCase):
    def test_a_scene_saved_in_the_browser_is_recalled_and_marked_active(self):
        sim = self.site.sims["dev01"]
        self.route_by_api("dev01", 4, 5)
        panel = self.panel()
        panel.log_in("olivia")
        panel.named("Scenes", "a").click()
        panel.named("Scene name", "input").send_keys("Evening")
        panel.driver.find_element(By.CSS_SELECTOR, "details summary").click()
        panel.driver.find_elements(By.CSS_SELECTOR, "fieldset")[0].find_element(By.CSS_SELECTOR, "input").click()
        panel.named("Save scene").click()
        panel.named("Recall Evening")
        panel.wait(lambda: "Active" in panel.driver.find_element(By.CSS_SELECTOR, ".card").text, what="active")
        self.route_by_api("dev01", 1, 5)
        panel.wait(lambda: "Not active" in panel.driver.find_element(By.CSS_SELECTOR, ".card").text, what="inactive")
        panel.named("Recall Evening").click()
        panel.wait(lambda: "Active" == panel.driver.find_element(By.CSS_SELECTOR, ".card p").text, what="active again")
        self.assertEqual(sim.routes()[5], 4)
        panel.named("Site", "a").click()
        panel.wait(lambda: "Active scene: Evening" in panel.driver.find_element(By.TAG_NAME, "main").text, what="the site's scene")

        # Edited: output 5's source chosen again; then deleted, once confirmed.
        panel.named("Scenes", "a").click()
        panel.named("Edit Evening").click()
        Select(panel.named("Source of Output 5 on dev01", "select")).select_by_visible_text("Input 2")
        panel.named("Save changes").click()
        scene = lambda: self.site.api("GET", "/api/scenes/Evening")
        wait_until(lambda: {(r["output"], r["input"]) for r in scene()[1]["routes"] if r["device"] == "dev01"} >= {(5, 2)},
                   what="the edited scene")
        panel.wait(lambda: "Not active" in panel.driver.find_element(By.CSS_SELECTOR, ".card").text, what="inactive")
        for answer in ["Cancel", "Delete"]:
            panel.named("Delete Evening").click()
            panel.named(answer, "dialog button").click()
        wait_until(lambda: scene()[0] == 404, what="the scene's end")
        panel.wait(lambda: "No scene yet." in panel.driver.find_element(By.TAG_NAME, "main").text, what="no scene")

    def test_undo_sets_back_ones_own_last_change(self):
        sim = self.site.sims["dev02"]
        self.route_by_api("dev02", 6, 3)
        panel = self.panel()
        panel.log_in("oscar")
        panel.device("dev02")
        panel.named("Input 1 to Output 3").click()
        panel.wait(lambda: sim.routes()[3] == 1, what="the route")
        panel.named("History", "a").click()
        panel.wait(lambda: "oscar" in panel.driver.find_element(By.CSS_SELECTOR, "tbody").text, what="the change in the history")
        self.assertTrue(panel.absent("Undo the site's last change"))  # admins only
        panel.named("Undo my last change").click()
        panel.wait(lambda: sim.routes()[3] == 6, what="the undo on the device")


class OfflineTest(PanelCase):
    users = {}  # a site without users: a restarted service admits the page again at once

    def test_the_banner_shows_while_the_service_is_away_and_the_page_catches_up(self):
        panel = self.panel()
        panel.open()
        panel.wait(lambda: panel.driver.find_elements(By.CSS_SELECTOR, ".cards .card"), what="the site page")
        panel.device("dev01")
        banner = panel.driver.find_element(By.ID, "offline")
        self.assertFalse(banner.is_displayed())
        self.site.stop()
        panel.wait(lambda: banner.is_displayed(), what="the offline banner")
        self.assertIn("Offline", banner.text)
        self.site.sims["dev01"].console("route 1 6")  # while the service is away
        self.site.start()
        panel.wait(lambda: not banner.is_displayed(), 30, "the banner's end")
        panel.wait(lambda: panel.named("Input 6 to Output 1").get_attribute("aria-pressed") == "true",
                   what="the route made while away")


class LostConnectionTest(PanelCase):
    users = {"olivia": "operator"}
    count = 1

    def test_a_lost_connection_shows_the_banner_and_catches_up_on_what_it_missed(self):
        relay = Relay(self.site.port)
        panel = self.panel(url=relay.url)
        panel.log_in("olivia")
        panel.named("History", "a").click()
        panel.wait(lambda: "Loading" not in panel.driver.find_element(By.CSS_SELECTOR, "p[role=status]").text,
                   what="the history")
        before = len(panel.driver.find_elements(By.CSS_SELECTOR, "tbody tr"))
        banner = panel.driver.find_element(By.ID, "offline")
        relay.stop()
        panel.wait(lambda: banner.is_displayed(), what="the offline banner")
        self.route_by_api("dev01", 5, 2)  # while the page is cut off; the history has no snapshot
        relay.start()
        panel.wait(lambda: not banner.is_displayed(), 30, "the banner's end")
        rows = panel.wait(lambda: len(panel.driver.find_elements(By.CSS_SELECTOR, "tbody tr")) > before
                          and panel.driver.find_elements(By.CSS_SELECTOR, "tbody tr"), what="the missed change")
        self.assertIn("robot", rows[0].text)
        self.assertIn("Input 5", rows[0].text)
        panel.named("Site", "a").click()
        panel.wait(lambda: "Output 2\nInput 5" in panel.driver.find_element(By.CSS_SELECTOR, ".card").text,
                   what="the route on the card")


class IdleTest(PanelCase):
    users = {"olivia": "operator"}
    count = 1
    http = "session_idle_minutes = 1"

    def test_a_session_unused_for_the_configured_time_ends_at_the_log_in_form(self):
        panel = self.panel()
        panel.log_in("olivia")
        form = panel.wait(lambda: panel.driver.find_elements(By.CSS_SELECTOR, "form.login"), 100, "the log-in form")
        self.assertIn("logged out after 1 minute without use", form[0].text)
        # The page's cookie no longer opens anything.
        status = panel.driver.execute_async_script(
            "fetch('/api/devices').then(a => arguments[0](a.status))")
        self.assertEqual(status, 401)


class LayoutTest(PanelCase):
    """A site with names as people give them, at a phone's width and at a desk's; the README's
    pictures are taken here (PANEL_SCREENSHOTS=docs/screenshots)."""
    users = {"olivia": "operator", "ivan": "installer"}
    count = 3

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        names = {"dev01": ("Main hall", "Hall", "A1"), "dev02": ("Stage", "Stage", "B2"),
                 "dev03": ("Foyer", "Foyer", "")}
        for device, (display, room, rack) in names.items():
            cls.site.api("PUT", f"/api/devices/{device}/display_name", {"display_name": display})
            cls.site.api("PUT", f"/api/devices/{device}/tags", {"room": room, "rack": rack})
        cls.site.api("PUT", "/api/devices/dev01/labels", {
            "inputs": ["Apple TV", "Lectern PC", "Camera", "Blu-ray", "Laptop HDMI", "Signage", "Input 7", "Input 8"],
            "outputs": ["Projector left", "Projector right", "Stage monitor", "Confidence", "Lobby TV",
                        "Recorder", "Output 7", "Output 8"]})
        for device, routes in {"dev01": [(2, 1), (2, 2), (3, 3), (1, 5), (6, 4)], "dev02": [(4, 1)]}.items():
            for input_, output in routes:
                cls.site.api("POST", f"/api/devices/{device}/route", {"input": input_, "output": output})
        cls.site.api("PUT", "/api/scenes/Lecture", {"from_current": [{"device": "dev01", "outputs": [1, 2, 3]}]})
        cls.site.api("POST", "/api/devices/dev01/outputs/5/lock")

    # The controls a user sees: not hidden, not in a closed <details> but its summary, not the
    # skip link until it has the focus.
    SHOWN = """
        const shown = [...document.querySelectorAll('button, a, input, select, summary')].filter(e =>
          e.offsetParent !== null && !e.closest('.skip') &&
          (e.tagName === 'SUMMARY' || !e.closest('details:not([open])')));
    """

    def check_layout(self, panel, width):
        """Nothing wider than the screen, every visible control at least 44 px each way (a check
        box: its label, which toggles it too) and with an accessible name."""
        self.assertLessEqual(panel.driver.execute_script("return document.documentElement.scrollWidth"), width)
        small = panel.driver.execute_script(self.SHOWN + """
            return shown
              .map(e => [e.getAttribute('aria-label') || e.textContent.trim() || e.id,
                         (e.type === 'checkbox' && e.closest('label') || e).getBoundingClientRect()])
              .filter(([, r]) => r.height < 44 || r.width < 44).map(([n]) => n);""")
        self.assertEqual(small, [])
        shown = panel.driver.execute_script(self.SHOWN + "return shown")
        unnamed = [e.get_attribute("outerHTML")[:80] for e in shown if not e.accessible_name]
        self.assertEqual(unnamed, [])

    def test_the_pages_fit_a_phone_and_a_desk_with_44_px_targets(self):
        for width, height, mobile in [(360, 780, True), (1920, 1080, False)]:
            with self.subTest(width=width):
                panel = self.panel(width=width, height=height, mobile=mobile)
                panel.log_in("olivia")
                panel.wait(lambda: "Active scene: Lecture" in panel.driver.find_element(By.TAG_NAME, "main").text,
                           what="the active scene")
                self.check_layout(panel, width)
                panel.shot(f"panel-site-{width}.png")
                panel.device("Main hall")
                self.check_layout(panel, width)
                panel.shot(f"panel-device-{width}.png")
                for page in ["Scenes", "History"]:
                    panel.named(page, "a").click()
                    panel.wait(lambda: panel.driver.find_element(By.TAG_NAME, "h1").text == page, what=page)
                    for summary in panel.driver.find_elements(By.TAG_NAME, "summary"):
                        summary.click()  # the outputs to choose for a scene
                    self.check_layout(panel, width)
                installer = self.panel(width=width, height=height, mobile=mobile)
                installer.log_in("ivan")
                installer.device("Main hall")
                installer.named("Apply the EDID of Apple TV")
                self.check_layout(installer, width)


class ManyDevicesTest(PanelCase):
    users = {"olivia": "operator"}
    count = 24

    def test_the_filter_finds_devices_by_name_and_tag_and_one_event_redraws_one_card(self):
        panel = self.panel()
        panel.log_in("olivia")
        cards = lambda: [c for c in panel.driver.find_elements(By.CSS_SELECTOR, ".card") if c.is_displayed()]
        self.assertEqual(len(cards()), 24)
        search = panel.named("Filter by name or tag", "input")
        for words, shown in [("dev07", 1), ("stage", 12), ("hall dev1", 5), ("nosuch", 0), ("", 24)]:
            with self.subTest(words=words):
                search.send_keys(Keys.CONTROL, "a")
                search.send_keys(Keys.BACKSPACE)
                if words:
                    search.send_keys(words)
                panel.wait(lambda: len(cards()) == shown, what=f"{shown} cards for {words!r}")
        # Only the changed card's nodes are touched.
        panel.driver.execute_script("""
            window.touched = new Set();
            new MutationObserver(list => list.forEach(m => {
              const card = (m.target.nodeType === 1 ? m.target : m.target.parentElement).closest('.card');
              if (card) window.touched.add(card.querySelector('h2 a').textContent);
            })).observe(document.querySelector('.cards'), {subtree: true, childList: true, characterData: true, attributes: true});
        """)
        self.route_by_api("dev13", 2, 8)
        panel.wait(lambda: panel.driver.execute_script("return window.touched.size") > 0, what="the card's redraw")
        self.assertEqual(panel.driver.execute_script("return [...window.touched]"), ["dev13"])


if __name__ == "__main__":
    unittest.main()
