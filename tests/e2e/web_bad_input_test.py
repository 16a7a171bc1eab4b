"""Bad input to the web interface: refused with a 4xx answer, nothing stored, service running."""
import socket
import unittest

from nodrix_e2e import WebService

USER = "admin"
PASSWORD = "s3cret"

# Every action of the table; the ones later work builds answer 501 until then.
# ("logoff" is left out here: it would end the session the other tests use.)
# (A GET of a POST-only action such as "clearLog" is 405 and changes nothing.)
BUILT_ACTIONS = ("resources.js", "login", "prelogin", "nojs", "dashboard",
                 "switchAction", "cancelSwitchAction", "offline", "checkOnline", "ie6",
                 "cancelHalt", "log", "getLogPage", "clearLog", "deleteSwitch",
                 "settings", "saveSettings", "edit", "new", "saveSwitch",
                 "testNotification", "authorizeTwitter", "enableTwitter",
                 "syncStatus", "getDiagnostics", "resetSync", "loadTestSync")

HUGE = "9" * 40
# Forms the editor and the settings page never send; each must be refused
# with nothing stored.
HOSTILE_FORMS = (
    ("saveSwitch.do", ""),
    ("saveSwitch.do", "name="),
    ("saveSwitch.do", "name=a&condition=idle&idleTime=" + HUGE + "&idleUser=x"),
    ("saveSwitch.do", "name=a&condition=battery&batteryLevel=abc"),
    ("saveSwitch.do", "name=a&condition=time&timeStart=%3Cscript%3E"),
    ("saveSwitch.do", "name=a&condition=process&process=nodrix"),
    ("saveSwitch.do", "name=a&time=period&dateStart=2027-13-45&dateEnd=x"),
    ("saveSwitch.do", "name=a&time=weekdays&monday=1&tuesday=yes"),
    ("saveSwitch.do", "name=" + "x" * 3000 + "&condition=ping&pingHost=&pingTime=1"),
    ("saveSettings.do", ""),
    ("saveSettings.do", "defaultSwitch=reboot&smtpPort=" + HUGE),
    ("saveSettings.do", "defaultSwitch=reboot&smtpFrom=a%0D%0ABcc%3A%20b"),
    ("saveSettings.do", "defaultSwitch=%3Cimg%20src%3Dx%3E"),
)


def tampered(value):
    """Versions of a cookie value that the service never issued."""
    flipped = value[:-1] + ("A" if value[-1:] != "A" else "B")
    return {"last character changed": flipped, "cut short": value[: len(value) // 2],
            "empty": "", "overlong": value * 200, "not a token": "..%2F..%00<script>"}


class WebBadInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = WebService(cls.addClassCleanup)
        cls.service.store_account(USER, PASSWORD, 4242)
        cls.service.start()
        cls.client = cls.service.client()
        answer = cls.client.login(USER, PASSWORD, remember=True)
        assert answer.status == 302, answer
        cls.before = cls.snapshot()

    @classmethod
    def snapshot(cls):
        return {"configuration": cls.service.config_list(),
                "events": cls.service.file("event.log"),
                "power actions": cls.service.file("power-actions.log"),
                "sessions": cls.service.file("sessions.dat")}

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def tearDown(self):
        self.assertTrue(self.service.running())
        self.assertEqual(self.snapshot(), self.before)

    def assert_client_error(self, answer):
        self.assertGreaterEqual(answer.status, 400, answer)
        self.assertLess(answer.status, 500, answer)

    def test_every_action_of_the_table_is_registered(self):
        for name in BUILT_ACTIONS:
            with self.subTest(action=name):
                self.assertNotEqual(self.client.get(f"{name}.do").status, 404)

    def test_unknown_actions_and_paths(self):
        for method, path in (("GET", "nosuch.do"), ("POST", "nosuch.do"),
                             ("GET", "/nodrix/..%2F..%2Fetc/passwd"), ("GET", "/nodrix/%zz.do"),
                             ("POST", "switchAction"), ("GET", "/other/dashboard.do")):
            with self.subTest(method=method, path=path):
                self.assert_client_error(self.client.request(method, path))

    def test_missing_and_malformed_fields(self):
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        for path, body in (("switchAction.do", ""), ("switchAction.do", "switch=%ZZ"),
                           ("switchAction.do", "switch=%FF%FE"), ("switchAction.do", "switch"),
                           ("switchAction.do", "switch=shut%00down"),
                           ("resources.js.do", ""), ("resources.js.do", "p=dash%00board")):
            with self.subTest(path=path, body=body):
                self.assert_client_error(self.client.request("POST", path, body, form))

    def test_hostile_editor_and_settings_forms_store_nothing(self):
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        for path, body in HOSTILE_FORMS:
            with self.subTest(path=path, body=body[:60]):
                answer = self.client.request("POST", path, body, form)
                if answer.status == 200:
                    self.assertIs(answer.json().get("ok"), False, answer)
                else:
                    self.assert_client_error(answer)

    def test_power_actions_need_a_post(self):
        for value in ("shutdown", "reboot10min"):
            with self.subTest(switch=value):
                self.assert_client_error(self.client.get(f"switchAction.do?switch={value}"))

    def test_oversized_body_is_refused_before_it_is_read(self):
        cookies = "; ".join(f"{k}={v}" for k, v in self.client.cookies.items())
        head = (f"POST /nodrix/switchAction.do HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                f"Cookie: {cookies}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                f"Content-Length: {64 * 1024 * 1024}\r\n\r\nswitch=shutdown&pad=")
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as s:
            s.sendall(head.encode())
            try:
                s.sendall(b"x" * 65536)
            except OSError:
                pass  # the server may close early; its answer is what counts
            status_line = s.recv(4096).split(b"\r\n", 1)[0]
        self.assertEqual(status_line.split()[1], b"413", status_line)

    def test_body_without_the_log_in_it_needs_is_refused_before_it_is_read(self):
        # "Expect: 100-continue" shows which way it goes: 100 asks for the body.
        head = ("POST /nodrix/switchAction.do HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Type: application/octet-stream\r\n"
                f"Content-Length: {4 * 1024 * 1024}\r\nExpect: 100-continue\r\n\r\n")
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as s:
            s.sendall(head.encode())
            answer = b""
            while b"\r\n\r\n" not in answer:
                received = s.recv(4096)
                if not received:
                    break
                answer += received
            rest = s.recv(4096)
            while rest:
                rest = s.recv(4096)  # the server closes the connection
        status_line, _, headers = answer.partition(b"\r\n")
        self.assertEqual(status_line.split()[1], b"302", answer)
        self.assertIn(b"\r\nLocation: /nodrix/login.do", b"\r\n" + headers, answer)

    def test_tampered_cookies_open_nothing(self):
        issued = dict(self.client.cookies)
        self.assertTrue(issued, "the log-in set no cookie")
        for name, value in issued.items():
            for how, bad in tampered(value).items():
                with self.subTest(cookie=name, how=how):
                    client = self.service.client()
                    client.cookies = {name: bad}
                    for answer in (client.get("dashboard.do"),
                                   client.post("switchAction.do", {"switch": "shutdown"})):
                        refused = answer.status == 302 and answer.location().endswith("login.do")
                        self.assertTrue(refused or 400 <= answer.status < 500, answer)


if __name__ == "__main__":
    unittest.main()
