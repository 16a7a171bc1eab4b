"""Helpers for black-box tests of the nodrix program.

Every start goes through start_nodrix(), which always passes --power=dry-run
and a data folder of the test's own.
"""
import hashlib
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import unittest
import urllib.parse

NODRIX = os.environ.get("NODRIX_BIN", "build/service/nodrix")
NODRIXCTL = os.environ.get("NODRIXCTL_BIN", "build/tools/nodrixctl/nodrixctl")


def safe_environment():
    env = dict(os.environ)
    # Never the machine's logind: a bus address that leads nowhere.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/nodrix-e2e-system-bus"
    # Dry run even where a command line fails to say so.
    env["NODRIX_POWER"] = "dry-run"
    # Never the port file of a real runtime folder (tests run under systemd too).
    env.pop("RUNTIME_DIRECTORY", None)
    return env


def start_nodrix(data_dir, *extra_args, preexec_fn=None):
    args = [NODRIX, "/PATH", data_dir, "--power=dry-run", *extra_args]
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=safe_environment(), preexec_fn=preexec_fn)


def run_nodrix_command(*args, cwd=None):
    """Runs a short nodrix command (never the service) and returns it finished."""
    return subprocess.run([os.path.abspath(NODRIX), *args], capture_output=True, text=True,
                          timeout=30, cwd=cwd, env=safe_environment())


def run_nodrixctl(*args):
    """Runs nodrixctl and returns it finished; a failure fails the caller's test."""
    result = subprocess.run([NODRIXCTL, *args], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"nodrixctl {' '.join(args)} failed: {result.stderr}")
    return result


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(predicate, timeout=15.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def write_log_properties(data_dir, text):
    with open(os.path.join(data_dir, "log.properties"), "w", encoding="utf-8") as f:
        f.write(text)


SERVER_TO_FILE_AND_CONSOLE = (
    "log.logger.server=DEBUG, serverfile, console\n"
    "log.appender.serverfile=file\n"
    "log.appender.serverfile.file=server.log\n"
    "log.appender.console=console\n"
)

SERVER_TO_FILE = (
    "log.logger.server=DEBUG, serverfile\n"
    "log.appender.serverfile=file\n"
    "log.appender.serverfile.file=server.log\n"
)

SWITCH_AND_SERVER_TO_FILES = (
    "log.logger.server=DEBUG, serverfile\n"
    "log.logger.switch=DEBUG, switchfile\n"
    "log.appender.serverfile=file\n"
    "log.appender.serverfile.file=server.log\n"
    "log.appender.switchfile=file\n"
    "log.appender.switchfile.file=switch.log\n"
)


def stored_switch(switch_id, name, action, condition, period=None):
    """A switch as nodrix.cfg's "switch-data" holds it."""
    return {"id": switch_id, "name": name, "action": action, "paused": False, "version": 0,
            "sync": False, "period": period or {"period": 0, "startDate": "", "endDate": "",
                                                 "days": ""},
            "cond": condition}


class SwitchServiceTest(unittest.TestCase):
    """A dry-run service on a temporary data folder whose switch and server logs go to
    files: the switches stored, the service started and stopped, what it wrote."""

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="nodrix-e2e-")
        self.addCleanup(shutil.rmtree, self.data, True)
        write_log_properties(self.data, SWITCH_AND_SERVER_TO_FILES)

    def store_switches(self, switches):
        run_nodrixctl("--data-dir", self.data, "config", "set", "switch-data", json.dumps(switches))

    def start(self):
        proc = start_nodrix(self.data)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertTrue(wait_until(lambda: "Service started." in self.file("server.log")),
                        self.file("server.log"))
        return proc

    def file(self, name):
        return read_text(os.path.join(self.data, name))

    def power_actions(self):
        return [json.loads(line) for line in self.file("power-actions.log").splitlines() if line]

    def stop(self, proc):
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0)


# --- The web interface -------------------------------------------------------

CONTEXT = "/nodrix/"


def free_port():
    """A loopback port free right now (the service takes the next one if it is not)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sha256_text(text):
    """SHA-256 of the UTF-8 text as 64 upper-case hexadecimal digits."""
    return hashlib.sha256(text.encode("utf-8")).hexdigest().upper()


def stored_hash(password, salt):
    """The hash kept in "user.passw": of the password followed by the decimal salt."""
    return sha256_text(password + str(salt))


def page_data(script):
    """The page data object that resources.js.do writes into window.NodrixPage."""
    return _script_object(script, "NodrixPage")


def page_labels(script):
    return _script_object(script, "NodrixMessages")


def _script_object(script, name):
    match = re.search(r"\b" + name + r"\s*=\s*", script)
    if match is None:
        raise AssertionError(f"no {name} in the script:\n{script[:2000]}")
    value, _ = json.JSONDecoder().raw_decode(script, match.end())
    return value


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def text(self):
        return self.body.decode("utf-8", errors="replace")

    def json(self):
        return json.loads(self.body)

    def location(self):
        return self.headers.get("location", "")

    def __repr__(self):
        return f"<{self.status} {self.location()} {self.text[:300]!r}>"


class WebClient:
    """One browser for the service: keeps its cookies, follows no redirect.

    With tls (an ssl.SSLContext) it speaks HTTPS to the port. set_cookies keeps
    every Set-Cookie header received, as it was sent."""

    def __init__(self, port, user_agent="Mozilla/5.0 (X11; Linux x86_64) nodrix-e2e",
                 language="en-US,en;q=0.8", tls=None):
        self.port = port
        self.tls = tls
        self.cookies = {}
        self.set_cookies = []
        self.headers = {"User-Agent": user_agent, "Accept-Language": language}

    def connection(self):
        if self.tls is None:
            return http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=30, context=self.tls)

    def request(self, method, path, body=None, headers=None):
        conn = self.connection()
        try:
            sent = dict(self.headers)
            if self.cookies:
                sent["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
            sent.update(headers or {})
            conn.request(method, path if path.startswith("/") else CONTEXT + path, body, sent)
            response = conn.getresponse()
            answer = Answer(response.status, {k.lower(): v for k, v in response.getheaders()},
                            response.read())
            for header, value in response.getheaders():
                if header.lower() == "set-cookie":
                    self.set_cookies.append(value)
                    name, _, rest = value.partition("=")
                    cookie_value = rest.split(";", 1)[0]
                    if "max-age=0" in value.lower() or "expires=thu, 01 jan 1970" in value.lower():
                        self.cookies.pop(name.strip(), None)
                    else:
                        self.cookies[name.strip()] = cookie_value
            return answer
        finally:
            conn.close()

    def get(self, path, headers=None):
        return self.request("GET", path, headers=headers)

    def post(self, path, fields=None, headers=None):
        body = urllib.parse.urlencode(fields or {})
        sent = {"Content-Type": "application/x-www-form-urlencoded"}
        sent.update(headers or {})
        return self.request("POST", path, body, sent)

    def prelogin(self, user):
        answer = self.post("prelogin.do", {"u": user})
        if answer.status != 200:
            raise AssertionError(f"prelogin.do: {answer}")
        data = answer.json()
        return data["s"], data["t"]

    def login(self, user, password, remember=False, token=None):
        """The page's challenge-response log-in; returns the answer of login.do."""
        salt, issued = self.prelogin(user)
        token = token or issued
        passwdhash = sha256_text(token + stored_hash(password, salt))
        return self.post("login.do", {"username": user, "passwdhash": passwdhash, "token": token,
                                      "rememberme": "true" if remember else "false"})

    def page_data(self, page):
        answer = self.get(f"resources.js.do?p={page}")
        if answer.status != 200:
            raise AssertionError(f"resources.js.do?p={page}: {answer}")
        return page_data(answer.text)


class WebService:
    """The service in a temporary data folder of its own, on a free loopback port.

    Configure it (config_set, set_password, store_switches) before start().
    """

    def __init__(self, add_cleanup, log_properties=SERVER_TO_FILE, extra_args=()):
        """add_cleanup: the test's addCleanup (or addClassCleanup for a shared service);
        extra_args: more options of the service's command line."""
        self.add_cleanup = add_cleanup
        self.extra_args = tuple(extra_args)
        self.data = tempfile.mkdtemp(prefix="nodrix-web-")
        add_cleanup(shutil.rmtree, self.data, True)
        write_log_properties(self.data, log_properties)
        self.proc = None
        self.port = None
        self.https_port = None  # 0 when HTTPS is not served
        self.starts = 0
        self.stored_settings = {}
        self.config_set("server.port", free_port())

    def path(self, name):
        return os.path.join(self.data, name)

    def file(self, name):
        return read_text(self.path(name))

    def ctl(self, *args):
        return run_nodrixctl("--data-dir", self.data, *args)

    def config_set(self, key, value):
        self.ctl("config", "set", key, json.dumps(value))

    def config_get(self, key):
        return json.loads(self.ctl("config", "get", key).stdout)

    def config_list(self):
        return self.ctl("config", "list").stdout

    def settings(self, values):
        """Adds values to the settings ("nodrix.settings") and stores them all."""
        self.stored_settings.update(values)
        self.config_set("nodrix.settings", self.stored_settings)

    def store_account(self, user, password, salt):
        """The administrator as the settings page stores it, with a salt of the test's choice."""
        self.settings({"user.name": user, "user.passw": stored_hash(password, salt),
                       "user.salt": salt, "login.required": True})

    def set_password(self, user, password):
        result = subprocess.run([NODRIXCTL, "--data-dir", self.data, "set-password", user],
                                input=password + "\n", capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"nodrixctl set-password failed: {result.stderr}")

    def store_switches(self, switches):
        self.config_set("switch-data", switches)

    def start(self):
        self.proc = start_nodrix(self.data, *self.extra_args)
        proc = self.proc
        self.add_cleanup(self._end, proc)
        self.starts += 1
        started = wait_until(
            lambda: self.file("server.log").count("Service started.") >= self.starts
            or proc.poll() is not None, timeout=30)
        if not started or proc.poll() is not None:
            raise AssertionError("the service did not start:\n" + self.file("server.log"))
        self.port = self.config_get("web.server.start.port")
        self.https_port = self.config_get("web.server.https.port")
        return self

    def start_line(self, timeout=15):
        """The line the service writes to its standard output once it runs."""
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            raise AssertionError("the service wrote no start line")
        return self.proc.stdout.readline()

    def stop(self, timeout=30):
        """SIGTERM by pid; the service must end cleanly within timeout seconds."""
        self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=timeout)
        if self.proc.returncode != 0:
            raise AssertionError(f"the service ended with {self.proc.returncode}:\n"
                                 + self.file("server.log")[-3000:])

    @staticmethod
    def _end(proc):
        if proc.poll() is None:
            proc.kill()
        proc.communicate()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def client(self, **kwargs):
        return WebClient(self.port, **kwargs)

    def tls_context(self):
        """Trusts the certificate the service made for itself in its data folder."""
        return ssl.create_default_context(cafile=self.path("tls/server.crt"))

    def https_client(self, tls=None, **kwargs):
        return WebClient(self.https_port, tls=tls or self.tls_context(), **kwargs)

    def power_actions(self):
        return [json.loads(line) for line in self.file("power-actions.log").splitlines() if line]

    def events(self):
        return [json.loads(line) for line in self.file("event.log").splitlines() if line]

    def event_ids(self):
        return [event["id"] for event in self.events()]
