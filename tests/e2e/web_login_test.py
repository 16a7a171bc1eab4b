"""Log-in to the web interface over HTTP: challenge-response, tokens, recovery code, limits."""
import datetime
import os
import secrets
import stat
import unittest

from nodrix_e2e import WebService, sha256_text, stored_hash

USER = "admin"
PASSWORD = "correct horse ñ battery"
# Above 2^53: a JavaScript number would round it, so the answer must carry it as text.
BIG_SALT = 9007199254740993


def token_minutes(minutes_ago):
    """The first 8 hexadecimal digits of a login token issued minutes_ago minutes ago."""
    issued = datetime.datetime.now() - datetime.timedelta(minutes=minutes_ago)
    minutes = int((issued - datetime.datetime(1899, 12, 30)).total_seconds() // 60)
    return f"{minutes:08X}"


class WebLoginTest(unittest.TestCase):
    def setUp(self):
        self.service = WebService(self.addCleanup)
        self.service.store_account(USER, PASSWORD, BIG_SALT)
        self.service.start()
        self.client = self.service.client()

    def assert_logged_in(self, answer, client=None):
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("dashboard.do"), answer)
        dashboard = (client or self.client).get("dashboard.do")
        self.assertEqual(dashboard.status, 200, dashboard)

    def assert_refused(self, answer, client=None):
        """A failed log-in shows the log-in page again, marked, and opens nothing."""
        self.assertEqual(answer.status, 200, answer)
        self.assertIn('id="password"', answer.text)
        dashboard = (client or self.client).get("dashboard.do")
        self.assertEqual(dashboard.status, 302, dashboard)
        self.assertTrue(dashboard.location().endswith("login.do"), dashboard)

    def test_login_page_asks_for_a_login_and_pages_need_one(self):
        self.assertEqual(self.client.get("login.do").status, 200)
        for page in ("dashboard.do", "offline.do?act=shutdown"):
            with self.subTest(page=page):
                answer = self.client.get(page)
                self.assertEqual(answer.status, 302, answer)
                self.assertTrue(answer.location().endswith("login.do"), answer)
        refused = self.client.post("switchAction.do", {"switch": "shutdown"})
        self.assertNotEqual(refused.status, 200, refused)
        self.assertEqual(self.service.power_actions(), [])

    def test_right_password_opens_the_dashboard_and_logoff_ends_it(self):
        self.assert_logged_in(self.client.login(USER, PASSWORD))
        answer = self.client.get("logoff.do")
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("login.do"), answer)
        self.assertEqual(self.client.get("dashboard.do").status, 302)

    def test_user_name_is_case_insensitive(self):
        self.assert_logged_in(self.client.login("ADMIN", PASSWORD))

    def test_wrong_password_or_user_is_refused(self):
        for user, password in ((USER, "wrong"), (USER, PASSWORD + " "), ("root", PASSWORD),
                               ("", PASSWORD)):
            with self.subTest(user=user, password=password):
                self.assert_refused(self.service.client().login(user, password))

    def test_prelogin_gives_the_salt_as_decimal_text(self):
        salt, token = self.client.prelogin(USER)
        self.assertEqual(salt, str(BIG_SALT))
        self.assertRegex(token, r"^[0-9A-F]{72}$")
        self.assertNotEqual(self.client.prelogin(USER)[1], token)

    def test_prelogin_of_an_unknown_name_answers_the_same_salt_as_for_a_real_one(self):
        """A salt that changed at every call would tell that the name does not exist."""
        salts = {self.client.prelogin(name)[0] for name in ("nobody", "NoBody", "nobody")}
        self.assertEqual(len(salts), 1, salts)
        salt = salts.pop()
        self.assertRegex(salt, r"^-?[0-9]+$")
        self.assertNotEqual(self.client.prelogin("somebody")[0], salt)
        self.assertEqual(self.client.prelogin(USER)[0], str(BIG_SALT))
        key = os.path.join(self.service.data, "prelogin.key")
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        self.service.stop()
        self.service.start()
        self.assertEqual(self.service.client().prelogin("nobody")[0], salt, "after a restart")

    def login_with_token(self, token, client=None):
        passwdhash = sha256_text(token + stored_hash(PASSWORD, BIG_SALT))
        return (client or self.client).post("login.do", {
            "username": USER, "passwdhash": passwdhash, "token": token, "rememberme": "false"})

    def test_tokens_are_single_use_recent_and_issued_by_the_service(self):
        _, issued = self.client.prelogin(USER)
        old = token_minutes(20) + issued[8:]
        self_made = token_minutes(0) + sha256_text(secrets.token_hex(16))
        for name, token in (("older than 15 minutes", old), ("self-made", self_made),
                            ("too short", issued[:71])):
            with self.subTest(token=name):
                self.assert_refused(self.login_with_token(token))
        # The issued token was not used up by those: it opens once, and only once.
        self.assert_logged_in(self.login_with_token(issued))
        replay = self.service.client()
        self.assert_refused(self.login_with_token(issued, replay), replay)

    def test_failed_logins_are_limited_per_client_and_never_logged_with_the_hash(self):
        sent = []
        statuses = []
        for _ in range(20):
            salt, token = self.client.prelogin(USER)
            passwdhash = sha256_text(token + stored_hash("guess", salt))
            sent.append(passwdhash)
            statuses.append(self.client.post("login.do", {
                "username": USER, "passwdhash": passwdhash, "token": token}).status)
        self.assertEqual(statuses[:5], [200] * 5, statuses)
        self.assertIn(429, statuses, statuses)
        first = statuses.index(429)
        self.assertTrue(all(s == 429 for s in statuses[first:]), statuses)
        # While limited, even the right password is not tried.
        self.assertEqual(self.client.login(USER, PASSWORD).status, 429)
        for name in os.listdir(self.service.data):
            if name.endswith(".log"):
                text = self.service.file(name)
                for passwdhash in sent:
                    self.assertNotIn(passwdhash, text, name)
        self.assertTrue(self.service.running())

    def test_failed_logins_are_in_the_event_log_with_the_administrators_name_only(self):
        for user in (USER, "root", USER):
            self.assert_refused(self.client.login(user, "guess"))
        self.service.stop()
        failed = [(e["id"], e["sv"], e["pa"]) for e in self.service.events()
                  if e["id"].startswith("log-event.login.failed")]
        # One entry, then the count of those that followed within the minute,
        # written at the stop at the latest.
        self.assertEqual(failed, [("log-event.login.failed.user", 1, ["127.0.0.1", USER]),
                                  ("log-event.login.failed.more", 1, ["127.0.0.1", 2])])
        self.assertNotIn("root", self.service.file("event.log"))

    def test_recovery_code_opens_the_settings_once(self):
        path = self.service.path("recovery.code")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        code = self.service.file("recovery.code").strip()
        self.assertGreaterEqual(len(code), 12)
        answer = self.client.post("login.do", {"username": code, "passwdhash": "x", "token": ""})
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("settings.do"), answer)
        self.assertNotEqual(self.service.file("recovery.code").strip(), code)
        again = self.service.client()
        self.assert_refused(again.post("login.do", {"username": code, "passwdhash": "x",
                                                    "token": ""}), again)

    def test_recovery_code_needs_a_hash_field(self):
        code = self.service.file("recovery.code").strip()
        self.assert_refused(self.client.post("login.do", {"username": code, "passwdhash": "",
                                                          "token": ""}))


class WebPasswordToolTest(unittest.TestCase):
    def test_set_password_then_login(self):
        service = WebService(self.addCleanup)
        service.set_password(USER, PASSWORD)
        self.assertTrue(service.config_get("nodrix.settings")["login.required"])
        service.start()
        client = service.client()
        answer = client.login(USER, PASSWORD)
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("dashboard.do"), answer)
        service.stop()

    def test_without_login_required_login_page_leads_to_the_dashboard(self):
        service = WebService(self.addCleanup).start()
        answer = service.client().get("login.do")
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("dashboard.do"), answer)
        self.assertEqual(service.client().get("dashboard.do").status, 200)
        service.stop()


if __name__ == "__main__":
    unittest.main()
