"""The JSON API over HTTP against a dry-run service: every documented route, and what a
change through the API leaves (the dashboard, the event log, the token files)."""
import json
import os
import stat
import subprocess
import unittest

from nodrix_e2e import NODRIXCTL, WebService

API = "/nodrix/api/v1"
DOCUMENT = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "api", "openapi.yaml")
METHODS = ("get", "post", "put", "delete", "patch", "head", "options")

# Every route, in an order in which each finds what it works on, with its body.
ROUTES = [
    ("GET", "/status", None),
    ("POST", "/switches", {"name": "Night", "action": "shutdown",
                           "period": {"kind": "days", "days": ["mon", "fri"]},
                           "condition": {"kind": "time", "at": "23:30"}}),
    ("GET", "/switches", None),
    ("GET", "/switches/{id}", None),
    ("PUT", "/switches/{id}", {"name": "Late", "action": "reboot",
                               "condition": {"kind": "battery", "percent": 10}}),
    ("POST", "/actions", {"action": "reboot", "delayMinutes": 10}),
    ("DELETE", "/actions", None),
    ("GET", "/events", None),
    ("GET", "/peers", None),
    # A wake-up that is sent would leave the machine: here the route answers
    # 404 for a target nobody has; the namespace test of the peers sends one.
    ("POST", "/wake-on-lan", {"target": "no-such-computer"}),
    ("POST", "/tokens", {"name": "ansible"}),
    ("GET", "/tokens", None),
    ("DELETE", "/tokens/{name}", None),
    ("PUT", "/wake", {"entries": [{"days": ["mon", "fri"], "time": "07:00"}]}),
    ("GET", "/wake", None),
    ("DELETE", "/switches/{id}", None),
]


def documented_routes():
    """(METHOD, path) of the document's paths section, read by its indentation."""
    routes, path, in_paths = set(), None, False
    with open(DOCUMENT, encoding="utf-8") as document:
        for line in document:
            stripped = line.rstrip()
            if not stripped or stripped.lstrip().startswith("#"):
                continue
            indent = len(stripped) - len(stripped.lstrip())
            if indent == 0:
                in_paths = stripped == "paths:"
            elif in_paths and indent == 2:
                path = stripped.strip().rstrip(":").strip("\"'")
            elif in_paths and indent == 4 and stripped.strip().rstrip(":") in METHODS:
                routes.add((stripped.strip().rstrip(":").upper(), path))
    return routes


class ApiTest(unittest.TestCase):
    def setUp(self):
        self.service = WebService(self.addCleanup).start()
        self.token = self.service.file("api.token").strip()

    def call(self, method, path, body=None, token=None):
        headers = {"Authorization": "Bearer " + (token or self.token)}
        if body is not None:
            headers["Content-Type"] = "application/json"
            body = json.dumps(body)
        answer = self.service.client().request(method, API + path, body, headers)
        return answer.status, (answer.json() if answer.body else None)

    def test_every_documented_route_answers(self):
        self.assertEqual(documented_routes(), {(m, p) for m, p, _ in ROUTES},
                         "the document and this table list the same routes")
        values = {}
        for method, path, body in ROUTES:
            target = path.replace("{id}", str(values.get("id"))).replace(
                "{name}", str(values.get("name")))
            status, answer = self.call(method, target, body)
            expected = (404,) if path == "/wake-on-lan" else (200, 201, 202, 204)
            self.assertIn(status, expected, f"{method} {target}: {answer}")
            if (method, path) == ("POST", "/switches"):
                values["id"] = answer["id"]
            elif (method, path) == ("POST", "/tokens"):
                values["name"] = answer["name"]
        self.assertEqual(self.service.power_actions(), [], "a dry run, and the action cancelled")

    def test_a_change_through_the_api_is_a_change_through_the_pages(self):
        status, stored = self.call("POST", "/switches", ROUTES[1][2])
        self.assertEqual(status, 201, stored)
        page = self.service.client().page_data("dashboard")
        self.assertEqual([s["n"] for s in page["switches"]], ["Night"])
        self.assertIn("log-event.save.switch", self.service.event_ids())
        self.assertEqual(self.service.config_get("switch-data")[0]["name"], "Night",
                         "stored in nodrix.cfg")
        status, events = self.call("GET", "/events?limit=1")
        self.assertEqual(events["events"][0]["text"], "Night saved successfully")

    def test_the_local_token_is_roots_alone_and_goes_with_the_service(self):
        mode = stat.S_IMODE(os.stat(self.service.path("api.token")).st_mode)
        self.assertEqual(mode, 0o600)
        self.assertEqual(self.call("GET", "/status")[0], 200)
        status, made = self.call("POST", "/tokens", {"name": "cron"})
        self.assertEqual(status, 201, made)
        self.assertNotIn(made["token"], self.service.file("api.tokens"))
        self.service.stop()
        self.assertFalse(os.path.exists(self.service.path("api.token")))
        old_token = self.token
        self.service.start()
        self.token = self.service.file("api.token").strip()
        self.assertNotEqual(self.token, old_token)
        self.assertEqual(self.call("GET", "/status", token=old_token)[0], 401)
        self.assertEqual(self.call("GET", "/status", token=made["token"])[0], 200,
                         "a named token outlives the restart")


class NodrixctlOnlineTest(unittest.TestCase):
    """nodrixctl's online commands against the running service, through the API."""

    def setUp(self):
        self.service = WebService(self.addCleanup)

    def ctl(self, *args, env=None):
        return subprocess.run([NODRIXCTL, "--data-dir", self.service.data, *args],
                              capture_output=True, text=True, timeout=30,
                              env={"PATH": os.environ.get("PATH", ""), **(env or {})})

    def test_a_stopped_service_is_named_as_such(self):
        result = self.ctl("status")
        self.assertEqual(result.returncode, 1)
        self.assertIn("the service is not running (no api.token in", result.stderr)

    def test_a_delayed_reboot_cancelled_leaves_both_events_and_no_action(self):
        self.service.start()
        asked = self.ctl("reboot", "--in", "10")
        self.assertEqual(asked.returncode, 0, asked.stderr)
        self.assertIn("reboot", self.ctl("status").stdout)
        cancelled = self.ctl("cancel")
        self.assertEqual(cancelled.returncode, 0, cancelled.stderr)
        self.assertEqual(self.ctl("cancel").returncode, 1, "nothing left to cancel")
        log = self.ctl("log").stdout
        self.assertIn("Reboot in 10 min requested, due at", log)
        self.assertIn("Reboot in 10 min canceled", log)
        self.assertFalse(os.path.exists(self.service.path("power-actions.log")),
                         "no power action, not even a dry run")

    def test_switches_and_tokens_from_the_command_line(self):
        self.service.start()
        added = self.ctl("switch", "add", "Night", "--action", "shutdown", "--at", "23:30",
                         "--days", "mon,fri")
        self.assertEqual(added.returncode, 0, added.stderr)
        listed = self.ctl("switch", "list")
        self.assertRegex(listed.stdout, r"Night\s+shutdown\s+mon,fri\s+at 23:30")
        as_json = json.loads(self.ctl("switch", "list", "--json").stdout)
        self.assertEqual(as_json["switches"][0]["condition"], {"kind": "time", "at": "23:30"})
        self.assertIn("Night", [s["n"] for s in self.service.client().page_data("dashboard")["switches"]])

        made = self.ctl("token", "add", "remote")
        self.assertEqual(made.returncode, 0, made.stderr)
        token = made.stdout.strip().splitlines()[-1]
        url = f"http://127.0.0.1:{self.service.port}"
        elsewhere = self.ctl("--url", url, "--token", token, "switch", "rm", "night")
        self.assertEqual(elsewhere.returncode, 0, elsewhere.stderr)
        self.assertIn("No switches.", self.ctl("switch", "list",
                                               env={"NODRIX_URL": url, "NODRIX_TOKEN": token}).stdout)
        self.assertEqual(self.ctl("token", "rm", "remote").returncode, 0)
        refused = self.ctl("--url", url, "--token", token, "status")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("refused", refused.stderr)


if __name__ == "__main__":
    unittest.main()
