"""Load switches in the running service (dry-run power), fed by made-up /proc
files in the data folder that nodrix.cfg names."""
import json
import os
import threading
import unittest

from nodrix_e2e import SwitchServiceTest, run_nodrixctl, stored_switch, wait_until

NET_HEADING = ("Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    "
               "packets errs drop fifo colls carrier compressed\n")

# Per second: CPU ticks busy of 100, network bytes.
HIGH = {"cpu": 90, "net": 500_000}
LOW = {"cpu": 2, "net": 1_000}


class FakeProc:
    """Rewrites the two files every 0.2 s (their counters advance as if a
    second had passed every second) with the load of the current level."""

    def __init__(self, folder):
        self.stat = os.path.join(folder, "fake-stat")
        self.net_dev = os.path.join(folder, "fake-net-dev")
        self.level = {"cpu": HIGH["cpu"], "net": HIGH["net"]}
        self.busy, self.idle, self.bytes, self.loopback = 1000, 50_000, 10_000_000, 0
        self.stop = threading.Event()
        self.write(0)
        self.thread = threading.Thread(target=self.run, daemon=True)

    def write(self, seconds):
        self.busy += seconds * self.level["cpu"]
        self.idle += seconds * (100 - self.level["cpu"])
        self.bytes += int(seconds * self.level["net"])
        self.loopback += int(seconds * 10_000_000)  # loopback never counts
        self.replace(self.stat, f"cpu  {int(self.busy)} 0 0 {int(self.idle)} 0 0 0 0 0 0\n"
                                "cpu0 0 0 0 0 0 0 0 0 0 0\n")
        lines = [NET_HEADING]
        for name, total in (("lo", int(self.loopback)), ("eth0", int(self.bytes))):
            lines.append(f"{name:>6}: {total // 2} 1 0 0 0 0 0 0 {total - total // 2} "
                         "1 0 0 0 0 0 0\n")
        self.replace(self.net_dev, "".join(lines))

    @staticmethod
    def replace(path, text):
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".new", path)

    def run(self):
        while not self.stop.wait(0.2):
            self.write(0.2)


class LoadSwitchesTest(SwitchServiceTest):
    def setUp(self):
        super().setUp()
        self.proc_files = FakeProc(self.data)
        self.proc_files.thread.start()
        self.addCleanup(self.proc_files.stop.set)
        for key, path in (("proc.stat.path", self.proc_files.stat),
                          ("proc.net.dev.path", self.proc_files.net_dev)):
            run_nodrixctl("--data-dir", self.data, "config", "set", key, json.dumps(path))
        # One switch per load, M = 1 minute: shutdown on a quiet CPU, reboot
        # on a quiet network.
        self.store_switches([
            stored_switch(1, "Quiet CPU", 1, {"condition": 7, "cpuBelow": 10, "loadTime": 1}),
            stored_switch(2, "Quiet network", 2, {"condition": 8, "netBelowKBps": 50, "loadTime": 1}),
        ])

    def fired_once(self, action, timeout):
        self.assertTrue(wait_until(self.power_actions, timeout=timeout), self.file("switch.log"))
        actions = self.power_actions()
        self.assertEqual([a["action"] for a in actions], [action], actions)

    def test_the_network_switch_fires_once_the_traffic_falls_not_while_it_is_high(self):
        proc = self.start()
        # Longer than its minute: high traffic (and a busy CPU) never fire.
        self.assertFalse(wait_until(self.power_actions, timeout=80), self.power_actions())
        self.proc_files.level["net"] = LOW["net"]
        # A minute of samples once the traffic fell, give or take a check.
        self.fired_once("restart", timeout=100)
        self.stop(proc)

    def test_the_cpu_switch_fires_once_the_cpu_is_quiet(self):
        self.proc_files.level["cpu"] = LOW["cpu"]
        proc = self.start()
        self.fired_once("poweroff", timeout=100)
        self.assertNotIn("load file", self.file("switch.log"), "the files were read")
        self.stop(proc)


if __name__ == "__main__":
    unittest.main()
