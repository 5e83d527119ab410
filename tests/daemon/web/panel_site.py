"""A real site for the panel's browser tests and its benchmark: switcher-sim processes on
loopback UDP, lumarixd over them with the HTTP side on a free loopback port, its users and a
token, and headless Chromium through chromedriver. Nothing leaves 127.0.0.1."""

import json
import os
import queue
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

LUMARIXD = os.environ.get("LUMARIXD", "build/daemon/lumarixd")
SIM = os.environ.get("SWITCHER_SIM", "build/sim/switcher-sim")
PASSWORD = "correct horse battery"


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, timeout=10.0, what="the condition"):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Sim:
    """One switcher-sim on 127.0.0.1, driven through its console on standard input."""

    def __init__(self, name):
        self.name = name
        self.port = free_port(socket.SOCK_DGRAM)
        self.lines = queue.Queue()
        self.process = subprocess.Popen(
            [SIM, "--udp", "127.0.0.1", "--udp-port", str(self.port), "--name", name, "--stdin", "-q"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, pattern, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if re.search(pattern, line):
                return line
        raise AssertionError(f"switcher-sim {self.name} printed no line like {pattern!r}")

    def console(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def routes(self):
        """The sim's own routes: output n -> input, as its console reports them."""
        while not self.lines.empty():
            self.lines.get_nowait()
        self.console("state")
        line = self.expect(r"routing:")
        return {int(o): int(i) for o, i in re.findall(r"out(\d)<-in(\d)", line)}

    @property
    def link(self):
        return f"udp:127.0.0.1:{self.port}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Site:
    """lumarixd over `count` sims (devices dev01, dev02, ...), with the given users
    ({name: role}); the token `robot` (admin) for the tests' own API calls."""

    def __init__(self, count=2, users=None, program=LUMARIXD, online_timeout=20, http=""):
        self.folder = tempfile.mkdtemp(prefix="lumarix-web-")
        self.program = program
        self.online_timeout = online_timeout
        self.sims = {}
        for k in range(count):
            device = f"dev{k + 1:02d}"
            self.sims[device] = Sim(device.capitalize())
        self.port = free_port()
        self.config = os.path.join(self.folder, "lumarixd.conf")
        with open(self.config, "w") as f:
            f.write(f"[http]\nlisten = 127.0.0.1:{self.port}\n{http}\n[site]\nstate_folder = {self.folder}/state\n")
            for k, (device, sim) in enumerate(self.sims.items()):
                f.write(f"\n[device.{device}]\nlink = {sim.link}\nroom = {'Hall' if k % 2 == 0 else 'Stage'}\n")
        self.token = None
        for name, role in (users or {}).items():
            self._command(["user", "add", name, role], PASSWORD + "\n")
        if users:
            self.token = self._command(["token", "add", "robot", "admin"]).strip().splitlines()[-1]
        self.process = None
        self.start()

    def _command(self, args, stdin=""):
        done = subprocess.run([self.program, "--config", self.config, *args], input=stdin, text=True,
                              capture_output=True, timeout=30)
        if done.returncode != 0:
            raise RuntimeError(f"lumarixd {' '.join(args)}: {done.stderr}")
        return done.stdout

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        self.log = open(os.path.join(self.folder, "lumarixd.log"), "a")
        self.process = subprocess.Popen([self.program, "--foreground", "--config", self.config],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(self._all_online, self.online_timeout, "every device online")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.log.close()

    def _all_online(self):
        if self.process.poll() is not None:
            raise RuntimeError("lumarixd ended: " + open(self.log.name).read())
        try:
            devices = self.api("GET", "/api/devices")[1]
        except OSError:
            return False
        return len(devices) == len(self.sims) and all(d["online"] and d.get("routes") for d in devices)

    def api(self, method, path, body=None, headers=None):
        """(status, JSON) of a request with the admin token."""
        request = urllib.request.Request(self.url + path, method=method,
                                         data=None if body is None else json.dumps(body).encode())
        request.add_header("Content-Type", "application/json")
        if self.token:
            request.add_header("Authorization", f"Bearer {self.token}")
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"null")

    def close(self):
        self.stop()
        for sim in self.sims.values():
            sim.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class Relay:
    """A TCP relay on a free loopback port to `port`, whose connections can be cut and whose port
    refuses while it is stopped: a network that drops out while the service runs on."""

    def __init__(self, port):
        self.target = port
        self.port = free_port()
        self.sockets = []
        self.lock = threading.Lock()
        self.listener = None
        self.start()

    def start(self):
        self.listener = socket.create_server(("127.0.0.1", self.port))
        threading.Thread(target=self._accept, args=(self.listener,), daemon=True).start()

    def stop(self):
        self.listener.close()
        with self.lock:
            for s in self.sockets:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
            self.sockets = []

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def _accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target))
            with self.lock:
                self.sockets += [client, server]
            for a, b in [(client, server), (server, client)]:
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def chrome(width=1920, height=1080, mobile=False, performance_log=False):
    """Headless Chromium at that viewport (a phone's with `mobile`)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-background-networking", "--disable-extensions",
                     "--disable-component-update", "--disable-sync", "--disable-features=Translate",
                     f"--window-size={width},{height}"]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", **({"performance": "ALL"} if performance_log else {})})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    return driver
