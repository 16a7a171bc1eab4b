"""The Twitter link end to end: the PIN flow, a tweet switch, and a later tweet
that fires it once (dry-run power), against a fake API on 127.0.0.1 that
checks every signature with python3-oauthlib. Runs under /usr/bin/python3.

The timeline is read at its real pace (the service's 45-second limit), so
this test takes a little over a minute.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from fake_twitter_api import CONSUMER_KEY, CONSUMER_SECRET, PIN, FakeTwitterApi
from nodrix_e2e import WebService, wait_until

LOGS = (
    "log.logger.server=DEBUG, serverfile\n"
    "log.logger.switch=DEBUG, switchfile\n"
    "log.logger.twitter=DEBUG, switchfile\n"
    "log.appender.serverfile=file\n"
    "log.appender.serverfile.file=server.log\n"
    "log.appender.switchfile=file\n"
    "log.appender.switchfile.file=switch.log\n"
)


class TwitterLinkTest(unittest.TestCase):
    def setUp(self):
        self.api = FakeTwitterApi("nodrix_fan").start()
        self.addCleanup(self.api.stop)
        self.service = WebService(self.addCleanup, log_properties=LOGS)
        self.service.config_set("twitter.api.url", self.api.url)
        self.service.config_set("twitter.consumer.key", CONSUMER_KEY)
        self.service.config_set("twitter.consumer.secret", CONSUMER_SECRET)
        # No countdown: nobody is there to cancel it.
        self.service.settings({"allow.user.cancel.shutdown": False})

    def save_tweet_switch(self, client, name, account, text):
        return client.post("saveSwitch.do", {
            "name": name, "action": "shutdown", "condition": "tweet", "time": "always",
            "tweetAccount": account, "tweetText": text}).json()

    def test_a_linked_account_s_later_tweet_fires_its_switch_once(self):
        self.service.start()
        client = self.service.client()
        unlinked = self.save_tweet_switch(client, "Too early", "nodrix_fan", "power off")
        self.assertEqual(unlinked, {"ok": False, "fail": "twitterAuth"})

        # The PIN flow: the authorisation page on the API's host, a wrong PIN, the right one.
        twurl = client.post("authorizeTwitter.do").json()["twurl"]
        self.assertTrue(twurl.startswith(self.api.url + "/oauth/authorize?oauth_token="), twurl)
        self.assertNotIn("secret", twurl)
        wrong = client.post("enableTwitter.do", {"pin": "1111111"}).json()
        self.assertEqual(wrong["errMsg"], "Twitter authorization error: invalid PIN. Try again.")
        linked = client.post("enableTwitter.do", {"pin": f" {PIN} "}).json()
        self.assertEqual(linked, {"twitteraccount": "nodrix_fan",
                                  "twitterlink": "https://twitter.com/nodrix_fan"})
        self.assertEqual(client.page_data("settings")["twitterAccount"], "nodrix_fan")

        # A matching tweet already there: the first read only fixes the starting point.
        self.api.post_tweet("nodrix_fan", 100, "Please POWER OFF the lab")
        self.api.refused_accounts.add("locked_out")
        self.assertEqual(self.save_tweet_switch(client, "Watch", "nodrix_fan", "power off"),
                         {"ok": True})
        self.assertEqual(self.save_tweet_switch(client, "Gone", "locked_out", "power off"),
                         {"ok": True})
        self.assertTrue(wait_until(lambda: self.api.reads_of("nodrix_fan"), timeout=40),
                        self.service.file("switch.log")[-3000:])
        self.api.post_tweet("nodrix_fan", 101, "power off now")

        self.assertTrue(wait_until(lambda: self.service.power_actions(), timeout=120),
                        self.service.file("switch.log")[-3000:])
        reads = self.api.reads_of("nodrix_fan")
        self.assertEqual(len(reads), 2, "fired at the second read, not at the first")
        self.assertNotIn("since_id", reads[0][2])
        self.assertEqual(reads[1][2]["since_id"], "100")
        self.assertGreaterEqual(reads[1][0] - reads[0][0], 45)
        self.assertEqual(len(self.service.power_actions()), 1)
        self.assertIn("log-event.switch.action.shutdown.dryrun", self.service.event_ids())

        # The refused account's switch has lost its tokens; the other keeps them.
        listed = {s["n"]: s for s in client.page_data("dashboard")["switches"]}
        self.assertTrue(listed["Gone"].get("tsn_unknown"), listed)
        self.assertTrue(listed["Watch"].get("tsn_valid"), listed)
        stored = {s["name"]: s for s in self.service.config_get("switch-data")}
        self.assertEqual(stored["Gone"]["cond"].get("oauthtoken", ""), "")
        self.assertNotEqual(stored["Watch"]["cond"].get("oauthtoken", ""), "")
        self.assertEqual(self.api.refusals, [])
        # No token or secret in any log.
        for log in ("server.log", "switch.log"):
            text = self.service.file(log)
            self.assertNotIn("access-secret", text, log)
            self.assertNotIn("request-secret", text, log)


# The tests' certificates: a private CA, a server certificate it signed for
# 127.0.0.1, and a self-signed one no CA vouches for.
MAKE_CERTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "testdata", "make_test_certs.sh")


class TwitterCertificateTest(unittest.TestCase):
    """HTTPS to the API verifies the server's certificate."""

    def setUp(self):
        self.certs = tempfile.mkdtemp(prefix="nodrix-twitter-certs-")
        self.addCleanup(shutil.rmtree, self.certs, True)
        subprocess.run(["sh", MAKE_CERTS, self.certs], check=True, timeout=120)
        self.service = WebService(self.addCleanup, log_properties=LOGS)
        self.service.config_set("twitter.consumer.key", CONSUMER_KEY)
        self.service.config_set("twitter.consumer.secret", CONSUMER_SECRET)

    def api(self, name):
        api = FakeTwitterApi(tls=(os.path.join(self.certs, name + ".pem"),
                                  os.path.join(self.certs, name + ".key"))).start()
        self.addCleanup(api.stop)
        return api

    def authorize(self, api, ca_file):
        if self.service.running():
            self.service.stop()
        self.service.config_set("twitter.api.url", api.url)
        self.service.config_set("twitter.ca.file", ca_file)
        self.service.start()
        return self.service.client().post("authorizeTwitter.do").json()

    def test_only_a_certificate_of_a_trusted_authority_is_accepted(self):
        trusted = self.api("server")
        ca = os.path.join(self.certs, "ca.pem")
        cases = (("the private CA named", trusted, ca, True),
                 ("the system's authorities only", trusted, "", False),
                 ("a self-signed certificate", self.api("rogue"), ca, False))
        for description, api, ca_file, accepted in cases:
            with self.subTest(description):
                tokens_before = len(api.request_tokens)
                answer = self.authorize(api, ca_file)
                if accepted:
                    self.assertTrue(answer.get("twurl", "").startswith(api.url), answer)
                else:
                    self.assertEqual(answer, {"errMsg": "Unable to connect to Twitter..."})
                # A request token is handed out only over a connection the service trusted.
                self.assertEqual(len(api.request_tokens) - tokens_before, 1 if accepted else 0)
                self.assertEqual(api.refusals, [])


if __name__ == "__main__":
    unittest.main()
