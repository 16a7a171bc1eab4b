"""Switches stored in nodrix.cfg fire in the running service (dry-run power)."""
import datetime
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from nodrix_e2e import (SWITCH_AND_SERVER_TO_FILES, read_text, run_nodrixctl, start_nodrix,
                        wait_until, write_log_properties)


def switch(switch_id, name, action, condition, period=None):
    return {"id": switch_id, "name": name, "action": action, "paused": False, "version": 0,
            "sync": False, "period": period or {"period": 0, "startDate": "", "endDate": "",
                                                 "days": ""},
            "cond": condition}


class SwitchesTest(unittest.TestCase):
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

    def test_a_time_switch_fires_once_and_the_service_keeps_running(self):
        due = datetime.datetime.now() + datetime.timedelta(seconds=6)
        self.store_switches([switch(1, "Evening shutdown", 1,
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
        events = [json.loads(line) for line in self.file("event.log").splitlines() if line]
        fired = [e for e in events if e["id"] == "log-event.switch.action.shutdown"]
        self.assertEqual(len(fired), 1, events)
        self.assertEqual(fired[0]["pa"][0], "Evening shutdown")
        self.assertEqual(fired[0]["sv"], 0, "a switch acting as programmed is a normal event")
        self.assertIn("Currently in grace period.", self.file("switch.log"))
        self.stop(proc)

    def test_a_process_switch_fires_once_the_process_has_stopped(self):
        marker = os.path.join(self.data, "nodrix-e2e-marker")
        shutil.copy("/bin/sleep", marker)
        runner = subprocess.Popen([marker, "300"])
        self.addCleanup(lambda: runner.poll() is None and runner.kill())
        self.store_switches([switch(1, "After the backup", 2,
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
        self.assertIn("log-event.switch.action.reboot", self.file("event.log"))
        self.assertIsNone(proc.poll())
        self.stop(proc)


if __name__ == "__main__":
    unittest.main()
