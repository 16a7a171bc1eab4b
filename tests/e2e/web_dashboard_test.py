"""The dashboard over HTTP: start-up port, page data, power buttons and their edge cases."""
import http.client
import socket
import unittest

from nodrix_e2e import WebService, wait_until

IE_OLD = ("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",
          "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)")
IE_NEWER = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)"
PAGE_ACTIONS = ("login.do", "dashboard.do", "offline.do?act=reboot")

# The buttons in table order: (id, English text, separator, needs confirmation).
BUTTONS = [("shutdown", "Shut Down", False, True), ("reboot", "Reboot", False, True),
           ("sleep", "Sleep", False, True), ("", "", True, False),
           ("shutdown10min", "Shut Down in 10 min", False, False),
           ("reboot10min", "Reboot in 10 min", False, False),
           ("sleep10min", "Sleep in 10 min", False, False)]


def button_tuples(buttons):
    return [(b["id"], b["text"], b["sep"], b["confirm"]) for b in buttons]


class WebStartTest(unittest.TestCase):
    def test_port_in_use_takes_the_next_and_records_it(self):
        service = WebService(self.addCleanup)
        configured = service.config_get("server.port")
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", configured))
            taken.listen()
            service.start()
            self.assertGreater(service.port, configured)
            self.assertLessEqual(service.port, configured + 1000)
            self.assertTrue(service.config_get("web.server.start.OK"))
            answer = service.client().get("/nodrix")
            self.assertEqual(answer.status, 302, answer)
            self.assertTrue(answer.location().endswith("/nodrix/login.do"), answer)
        service.stop()

    def test_slow_and_idle_clients_do_not_hold_up_the_stop(self):
        service = WebService(self.addCleanup).start()
        clients = []
        for sent in (b"GET /nodrix/login.do HTTP/1.1\r\nHost: 127.0.0.1\r\n",  # head unfinished
                     b"POST /nodrix/checkOnline.do HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     b"Content-Length: 100\r\n\r\nabc",  # body unfinished
                     b"GET /nodrix/login.do HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"):  # kept alive
            client = socket.create_connection(("127.0.0.1", service.port), timeout=30)
            self.addCleanup(client.close)
            client.sendall(sent)
            clients.append(client)
        clients[-1].recv(65536)
        # The service unit gives it 20 seconds before it is killed.
        service.stop(timeout=20)


class WebDashboardTest(unittest.TestCase):
    """One service without log-in; each test leaves no pending action behind."""

    @classmethod
    def setUpClass(cls):
        cls.service = WebService(cls.addClassCleanup)
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        self.client = self.service.client()

    def post_switch(self, value):
        return self.client.post("switchAction.do", {"switch": value})

    def test_old_internet_explorer_is_sent_to_ie6_from_every_page(self):
        for agent in IE_OLD:
            client = self.service.client(user_agent=agent)
            for page in PAGE_ACTIONS:
                with self.subTest(agent=agent, page=page):
                    answer = client.get(page)
                    self.assertEqual(answer.status, 302, answer)
                    self.assertTrue(answer.location().endswith("ie6.do"), answer)
            self.assertEqual(client.get("ie6.do").status, 200)
        newer = self.service.client(user_agent=IE_NEWER)
        for page in PAGE_ACTIONS:
            with self.subTest(agent=IE_NEWER, page=page):
                self.assertFalse(newer.get(page).location().endswith("ie6.do"))

    def test_page_data_lists_the_buttons_in_table_order(self):
        data = self.client.page_data("dashboard")
        self.assertEqual(data["page"], "dashboard")
        self.assertEqual(button_tuples(data["buttons"]), BUTTONS)
        self.assertEqual(data["switches"], [])
        self.assertIs(data["switchActive"], False)

    def test_unknown_switch_values_are_bad_requests(self):
        events = self.service.event_ids()
        for fields in ({"switch": "halt"}, {"switch": ""}, {"switch": "SHUTDOWN"},
                       {"switch": "shutdown "}, {"switch": "shutdown10minutes"}, {}):
            with self.subTest(fields=fields):
                answer = self.client.post("switchAction.do", fields)
                self.assertEqual(answer.status, 400, answer)
        self.assertIs(self.client.page_data("dashboard")["switchActive"], False)
        self.assertEqual(self.service.event_ids(), events)

    def test_only_names_of_this_computer_reach_it(self):
        """A page whose own name was made to point here (DNS rebinding) is refused."""
        port = self.service.port
        name = socket.gethostname()
        events = self.service.event_ids()
        actions = self.service.power_actions()
        for host in (f"{name}.attacker.example:{port}", f"attacker.example:{port}",
                     f"{name}-evil.example", f"localhost.attacker.example:{port}"):
            with self.subTest(host=host):
                self.assertEqual(self.client.get("dashboard.do", {"Host": host}).status, 403)
                answer = self.client.post("switchAction.do", {"switch": "shutdown"},
                                          {"Host": host})
                self.assertEqual(answer.status, 403, answer)
        self.assertEqual(self.service.power_actions(), actions)
        self.assertEqual(self.service.event_ids(), events)
        for host in (f"{name}:{port}", f"localhost:{port}", f"127.0.0.1:{port}",
                     f"[::1]:{port}"):
            with self.subTest(host=host):
                self.assertEqual(self.client.get("dashboard.do", {"Host": host}).status, 200)

    def test_answers_over_ipv6_too(self):
        """Dual stack: the same port over ::1, under the IPv6 literal as host name."""
        conn = http.client.HTTPConnection("::1", self.service.port, timeout=30)
        try:
            conn.request("GET", "/nodrix/dashboard.do")
            answer = conn.getresponse()
            answer.read()
            self.assertEqual(answer.status, 200)
        finally:
            conn.close()

    def test_unknown_page_of_resources_is_a_bad_request(self):
        for page in ("nothing", "", "Dashboard"):
            with self.subTest(page=page):
                self.assertEqual(self.client.get(f"resources.js.do?p={page}").status, 400)

    def test_delayed_action_counts_down_and_a_second_cancel_is_still_ok(self):
        answer = self.post_switch("shutdown10min")
        self.assertEqual(answer.status, 200, answer)
        started = answer.json()
        self.assertIs(started["switchActive"], True)
        self.assertEqual(started["actionActive"], "shutdown")
        self.assertTrue(590 <= started["remaining"] <= 600, started)
        self.assertNotIn("goOffline", started)
        data = self.client.page_data("dashboard")
        self.assertIs(data["switchActive"], True)
        self.assertEqual(data["actionActive"], "shutdown")
        before = self.service.event_ids().count("log-event.cancel.shutdown")
        for _ in range(2):
            answer = self.client.post("cancelSwitchAction.do")
            self.assertEqual((answer.status, answer.json()), (200, {"ok": True}))
        self.assertEqual(self.service.event_ids().count("log-event.cancel.shutdown"), before + 1)
        self.assertIs(self.client.page_data("dashboard")["switchActive"], False)

    def test_a_delayed_action_is_on_record_with_its_due_time(self):
        answer = self.post_switch("sleep10min")
        self.assertEqual(answer.status, 200, answer)
        requested = [e for e in self.service.events() if e["id"] == "log-event.delayed.sleep"]
        self.assertEqual(len(requested), 1, self.service.events())
        self.assertEqual(requested[0]["sv"], 0)
        days = lambda text: float(text.lstrip("\t"))
        due_in = (days(requested[0]["pa"][0]) - days(requested[0]["ts"])) * 86400
        self.assertAlmostEqual(due_in, 600, delta=2)
        texts = [line["de"] for line in
                 self.client.post("getLogPage.do", {"page": "0"}).json()["l"]]
        self.assertTrue(any(t.startswith("Sleep in 10 min requested, due at ") for t in texts),
                        texts)
        self.assertEqual(self.client.post("cancelSwitchAction.do").json(), {"ok": True})

    def test_immediate_action_replaces_a_delayed_one(self):
        done = len(self.service.power_actions())
        self.assertIs(self.post_switch("reboot10min").json()["switchActive"], True)
        answer = self.post_switch("sleep")
        self.assertEqual(answer.status, 200, answer)
        self.assertIs(answer.json()["goOffline"], True)
        self.assertIs(answer.json()["switchActive"], False)
        self.assertIs(self.client.page_data("dashboard")["switchActive"], False)
        self.assertTrue(wait_until(lambda: len(self.service.power_actions()) > done, timeout=20),
                        self.service.file("server.log")[-3000:])
        self.assertEqual([a["action"] for a in self.service.power_actions()[done:]], ["sleep"])
        ids = self.service.event_ids()
        self.assertIn("log-event.action.sleep.dryrun", ids)
        self.assertNotIn("log-event.cancel.reboot", ids)
        self.assertIn("The computer was put to sleep (dry run)", self.service.ctl("log").stdout)

    def test_every_page_says_it_is_a_dry_run(self):
        for page in ("dashboard.do", "new.do", "settings.do", "log.do", "offline.do?act=reboot"):
            with self.subTest(page=page):
                answer = self.client.get(page)
                self.assertEqual(answer.status, 200, answer)
                self.assertIn('<p id="dryrun-band" class="dryrun-band" role="note">'
                              "Dry run: power actions are only logged</p>", answer.text)
        for page in ("login", "offline", "dashboard", "edit", "settings", "log"):
            with self.subTest(page=page):
                self.assertEqual(self.client.page_data(page)["powerMode"], "dry-run")
        offline = self.client.get("offline.do?act=reboot").text
        self.assertIn("Restart only logged", offline)
        self.assertIn("Nodrix is still running.", offline)
        self.assertNotIn('id="offline-status"', offline, "waits for a computer that stays up")

    def test_online_check_and_pause_end(self):
        answer = self.client.post("checkOnline.do")
        self.assertEqual((answer.status, answer.json()), (200, {"online": True}))
        answer = self.client.get("checkOnline.do")
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("login.do"), answer)
        answer = self.client.post("cancelHalt.do")
        self.assertEqual((answer.status, answer.body), (202, b""))


class WebSettingsAtStartTest(unittest.TestCase):
    """Settings read at start: each case restarts the service on the same data folder."""

    def setUp(self):
        self.service = WebService(self.addCleanup)

    def restart_with(self, settings=None, config=None):
        if self.service.running():
            self.service.stop()
        if settings:
            self.service.settings(settings)
        for key, value in (config or {}).items():
            self.service.config_set(key, value)
        self.service.start()

    def test_default_button_comes_first(self):
        for setting, first in (("", 0), ("shutdown", 0), ("reboot", 1), ("sleep10min", 6),
                               ("reboot10min", 5), ("nonsense", 0)):
            with self.subTest(setting=setting):
                self.restart_with(settings={"default.switch.button": setting})
                buttons = button_tuples(self.service.client().page_data("dashboard")["buttons"])
                self.assertEqual(buttons, [BUTTONS[first]] + BUTTONS[:first] + BUTTONS[first + 1:])
        self.service.stop()

    def test_language_code_fixes_the_language_whatever_the_browser_asks(self):
        for code, accept, text in ((None, "en-US,en;q=0.9", "Shut Down"),
                                   (None, "es-ES,es;q=0.9", "Apagar"),
                                   (2, "en-US,en;q=0.9", "Apagar"),
                                   (1, "es-ES,es;q=0.9", "Shut Down"),
                                   (0, "es-ES,es;q=0.9", "Apagar"),
                                   (-1, "en-US,en;q=0.9", "Shut Down")):
            with self.subTest(code=code, accept=accept):
                self.restart_with(config={} if code is None else {"language.code": code})
                client = self.service.client(language=accept)
                self.assertEqual(client.page_data("dashboard")["buttons"][0]["text"], text)
        self.service.stop()


if __name__ == "__main__":
    unittest.main()
