"""Switches stored in nodrix.cfg fire in the running service (dry-run power)."""
import datetime
import json
import os
import shutil
import subprocess
import time
import unittest

from nodrix_e2e import SwitchServiceTest, WebClient, run_nodrixctl, stored_switch, wait_until


class SwitchesTest(SwitchServiceTest):
    def test_a_time_switch_fires_once_and_the_service_keeps_running(self):
        due = datetime.datetime.now() + datetime.timedelta(seconds=6)
        self.store_switches([stored_switch(1, "Evening shutdown", 1,
                                    {"condition": 1, "hour": due.strftime("%H:%M:%S")})])
        proc = self.start()
        self.assertTrue(wait_until(lambda: self.power_actions(), timeout=40),
                        self.file("switch.log"))
        # Two more evaluation periods: the pause keeps the switch from acting again.
        time.sleep(11)
        self.assertIsNone(proc.poll(), "the service ended")
        actions = self.power_actions()
        self.assertEqual(len(actions), 1, actions)
        self.assertEqual(actions[0]["action"], "poweroff")
        events = self.events()
        # A dry run: the event says so, and says nothing went down.
        fired = [e for e in events if e["id"] == "log-event.switch.action.shutdown.dryrun"]
        self.assertEqual(len(fired), 1, events)
        self.assertEqual(fired[0]["pa"][0], "Evening shutdown")
        self.assertIn("Computer shut down due to switch Evening shutdown (dry run)",
                      run_nodrixctl("--data-dir", self.data, "log").stdout)
        self.assertEqual(fired[0]["sv"], 0, "a switch acting as programmed is a normal event")
        self.assertIn("Currently in grace period.", self.file("switch.log"))
        self.stop(proc)

    def test_a_process_switch_fires_once_the_process_has_stopped(self):
        marker = os.path.join(self.data, "nodrix-e2e-marker")
        shutil.copy("/bin/sleep", marker)
        runner = subprocess.Popen([marker, "300"])
        self.addCleanup(lambda: runner.poll() is None and runner.kill())
        self.store_switches([stored_switch(1, "After the backup", 2,
                                    {"condition": 2, "process": "NODRIX-E2E-MARKER",
                                     "processRunning": False})])
        proc = self.start()
        # First evaluation after 10 s: the process runs, nothing happens.
        self.assertTrue(wait_until(lambda: "No active switches detected." in self.file("switch.log"),
                                   timeout=30), self.file("switch.log"))
        self.assertEqual(self.power_actions(), [])
        runner.kill()
        runner.wait()
        self.assertTrue(wait_until(lambda: self.power_actions(), timeout=45),
                        self.file("switch.log"))
        self.assertEqual([a["action"] for a in self.power_actions()], ["restart"])
        self.assertIn("log-event.switch.action.reboot.dryrun", self.file("event.log"))
        self.assertIsNone(proc.poll())
        self.stop(proc)

    def test_a_switch_counts_down_without_helpers_and_the_dashboard_cancels_it(self):
        run_nodrixctl("--data-dir", self.data, "config", "set", "nodrix.settings",
                      json.dumps({"allow.user.cancel.shutdown": True}))
        self.store_switches([stored_switch(1, "Night", 1, {"condition": 0})])
        proc = self.start()
        client = WebClient(json.loads(run_nodrixctl("--data-dir", self.data, "config", "get",
                                                    "web.server.start.port").stdout))

        def countdown():
            return client.post("dashboardStatus.do").json().get("countdown")

        # No helper is connected: the dashboard alone shows it.
        self.assertTrue(wait_until(countdown, timeout=30), self.file("switch.log"))
        shown = countdown()
        self.assertEqual((shown["id"], shown["name"], shown["action"]), (1, "Night", "shutdown"))
        self.assertTrue(0 < shown["remaining"] <= 60, shown)
        self.assertEqual(client.page_data("dashboard")["countdown"]["id"], 1)
        self.assertEqual(client.post("cancelSwitchCountdown.do", {"id": "2"}).json(),
                         {"ok": False})
        self.assertEqual(client.post("cancelSwitchCountdown.do", {"id": "1"}).json(),
                         {"ok": True})
        self.assertTrue(wait_until(lambda: "Switch execution cancelled by user: Night"
                                   in self.file("switch.log")), self.file("switch.log"))
        self.assertIsNone(countdown())
        cancels = [e for e in self.events() if e["id"] == "log-event.user.cancel.switch"]
        self.assertEqual([e["pa"] for e in cancels], [["Night", "web"]])
        self.assertIn('Switch "Night" was cancelled by web',
                      run_nodrixctl("--data-dir", self.data, "log").stdout)
        self.assertEqual(self.power_actions(), [])
        self.stop(proc)

    def events(self):
        return [json.loads(line) for line in self.file("event.log").splitlines() if line]


if __name__ == "__main__":
    unittest.main()
