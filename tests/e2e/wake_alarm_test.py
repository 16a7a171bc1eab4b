"""The wake-up schedule against a dry-run service: a saved entry sets the clock alarm (a file of
the test's data folder standing in for the kernel's wakealarm) before the computer sleeps."""
import datetime
import json
import time
import unittest

from nodrix_e2e import WebService, wait_until

API = "/nodrix/api/v1"


def next_local(hour):
    """Seconds since 1970 of the next local hour:00 after now, as the test reckons it."""
    now = time.time()
    today = datetime.date.today()
    for offset in range(2):
        day = today + datetime.timedelta(days=offset)
        moment = time.mktime((day.year, day.month, day.day, hour, 0, 0, 0, 0, -1))
        if moment > now:
            return int(moment)
    raise AssertionError("no moment found")


class WakeAlarmTest(unittest.TestCase):
    def setUp(self):
        self.service = WebService(self.addCleanup)
        self.alarm = self.service.path("wakealarm")
        self.service.config_set("rtc.wakealarm.path", self.alarm)
        self.service.start()
        self.token = self.service.file("api.token").strip()

    def call(self, method, path, body=None):
        headers = {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"}
        answer = self.service.client().request(method, API + path,
                                               None if body is None else json.dumps(body), headers)
        return answer.status, (answer.json() if answer.body else None)

    def test_a_sleep_sets_the_alarm_to_the_next_wake_up(self):
        # Three hours ahead: never crossed while the test runs.
        hour = (datetime.datetime.now().hour + 3) % 24
        every_day = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]
        status, wake = self.call("PUT", "/wake",
                                 {"entries": [{"days": every_day, "time": "%02d:00" % hour}]})
        self.assertEqual(status, 200, wake)
        expected = next_local(hour)
        self.assertEqual(int(datetime.datetime.fromisoformat(wake["next"]).timestamp()), expected)
        self.assertEqual(self.service.config_get("wake-data"),
                         [{"days": "1,2,3,4,5,6,7", "hour": "%02d:00:00" % hour}])
        self.assertIn("log-event.save.wake", self.service.event_ids())

        open(self.alarm, "w").close()  # what the save wrote is not what this test looks for
        status, answer = self.call("POST", "/actions", {"action": "sleep"})
        self.assertEqual(status, 202, answer)
        self.assertTrue(wait_until(lambda: [a["action"] for a in self.service.power_actions()]
                                   == ["sleep"]))
        with open(self.alarm, encoding="ascii") as alarm:
            self.assertEqual(alarm.read(), "0\n%d\n" % expected)

    def test_an_empty_schedule_clears_the_alarm(self):
        status, wake = self.call("PUT", "/wake", {"entries": []})
        self.assertEqual((status, wake), (200, {"entries": [], "next": None}))
        with open(self.alarm, encoding="ascii") as alarm:
            self.assertEqual(alarm.read(), "0\n")

    def test_bad_entries_are_refused_with_the_member_at_fault(self):
        cases = [
            ({}, "entries"),
            ({"entries": [{"days": [], "time": "07:00"}]}, "entries[0].days"),
            ({"entries": [{"days": ["mon", "xyz"], "time": "07:00"}]}, "entries[0].days"),
            ({"entries": [{"days": ["mon"], "time": "7"}]}, "entries[0].time"),
            ({"entries": [{"days": ["mon"], "time": "07:00"}, 3]}, "entries[1]"),
        ]
        for body, field in cases:
            status, answer = self.call("PUT", "/wake", body)
            self.assertEqual(status, 400, body)
            self.assertEqual(answer["error"]["field"], field, body)
        self.assertNotIn("log-event.save.wake", self.service.event_ids())


if __name__ == "__main__":
    unittest.main()
