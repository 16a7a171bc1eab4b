#!/usr/bin/env python3
"""A fleet on one MQTT broker (see README.md, mqtt-fleet.sh).

Starts a mosquitto on loopback (tests/support/testdata/mqtt_broker.py) and
SERVICES dry-run services, each on a data folder and port of its own, with
the MQTT link, commands and discovery on. Once every one says "online" it
measures, over a quiet minute: the memory of each service (VmRSS), the
broker's CPU and each service's while the fleet is idle (state every
minute, keep-alives), and
then WAVES waves of one command per service, {"action": "reboot"} sent with
mosquitto_pub, each timed from before mosquitto_pub starts to the line the
dry-run backend writes to that service's power-actions.log (an immediate
action waits 3 s by design before it acts: that part is reported apart).
Everything is ended by pid and removed at the end.

    mqtt_fleet.py SERVICES WAVES QUIET_SECONDS
"""
import functools
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support", "testdata"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from mqtt_broker import MqttBroker  # noqa: E402
from nodrix_e2e import NODRIX, run_nodrixctl, safe_environment, wait_until  # noqa: E402

print = functools.partial(print, flush=True)  # noqa: A001 (progress while it runs)
USER = ("fleet", "fleet-secret")
IMMEDIATE_DELAY = 3.0  # what an immediate action waits before it acts


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


class Service:
    def __init__(self, root, index, broker):
        self.data = os.path.join(root, f"s{index}")
        os.mkdir(self.data)
        self.topic = f"fleet/s{index}"
        settings = {"server.port": free_port(), "mqtt.enabled": True,
                    "mqtt.url": f"mqtt://127.0.0.1:{broker.ports['plain']}",
                    "mqtt.user": USER[0], "mqtt.password": USER[1], "mqtt.topic": self.topic,
                    "mqtt.commands": True}
        for key, value in settings.items():
            run_nodrixctl("--data-dir", self.data, "config", "set", key, json.dumps(value))
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([NODRIX, "/PATH", self.data, "--power=dry-run"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=safe_environment())

    def actions(self):
        try:
            with open(os.path.join(self.data, "power-actions.log")) as f:
                return sum(1 for line in f if line.strip())
        except FileNotFoundError:
            return 0

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def online_count(broker):
    """How many services the broker holds "online" for (retained availability)."""
    result = subprocess.run(
        ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.ports["plain"]), "-u", USER[0],
         "-P", USER[1], "-t", "fleet/+/availability", "--retained-only", "-W", "2"],
        capture_output=True, text=True)
    return result.stdout.split().count("online")


def main():
    count, waves, quiet = (int(a) for a in sys.argv[1:4])
    root = tempfile.mkdtemp(prefix="nodrix-fleet-")
    broker = MqttBroker({USER[0]: (USER[1], [("readwrite", "#")])}).start()
    services = []
    try:
        print(f"configuring {count} services ...")
        services = [Service(root, i, broker) for i in range(count)]
        began = time.monotonic()
        for service in services:
            service.start()
        if not wait_until(lambda: online_count(broker) == count, timeout=600, interval=2):
            raise SystemExit(f"only {online_count(broker)} of {count} came online")
        print(f"all {count} online after {time.monotonic() - began:.1f} s")

        time.sleep(10)
        before = cpu_seconds(broker.proc.pid)
        services_before = sum(cpu_seconds(s.proc.pid) for s in services)
        time.sleep(quiet)
        idle_cpu = (cpu_seconds(broker.proc.pid) - before) / quiet * 100
        service_cpu = ((sum(cpu_seconds(s.proc.pid) for s in services) - services_before)
                       / quiet / count * 100)
        rss = [rss_mib(s.proc.pid) for s in services]
        print(f"memory per service: mean {statistics.mean(rss):.1f} MiB, "
              f"max {max(rss):.1f} MiB (VmRSS)")
        print(f"broker CPU, fleet idle for {quiet} s: {idle_cpu:.2f} % of one core")
        print(f"CPU per idle service meanwhile: {service_cpu:.3f} % of one core")

        trips = []
        before = cpu_seconds(broker.proc.pid)
        burst_began = time.monotonic()
        for wave in range(waves):
            seen = [s.actions() for s in services]
            sent = []
            for service in services:
                sent.append(time.monotonic())
                subprocess.Popen(
                    ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.ports["plain"]),
                     "-u", USER[0], "-P", USER[1], "-q", "1", "-t", f"{service.topic}/command",
                     "-m", '{"action":"reboot","client":"bench"}'],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            arrived = [None] * count
            deadline = time.monotonic() + 120
            while None in arrived and time.monotonic() < deadline:
                for i, service in enumerate(services):
                    if arrived[i] is None and service.actions() > seen[i]:
                        arrived[i] = time.monotonic()
                time.sleep(0.02)
            lost = arrived.count(None)
            trips += [a - s for a, s in zip(arrived, sent) if a is not None]
            print(f"wave {wave + 1}: {count - lost} of {count} commands carried out")
        burst_cpu = (cpu_seconds(broker.proc.pid) - before) / (time.monotonic() - burst_began) * 100
        print(f"command round trip (mosquitto_pub to power-actions.log), {len(trips)} commands: "
              f"p50 {statistics.median(trips):.2f} s, p99 {percentile(trips, 0.99):.2f} s, "
              f"max {max(trips):.2f} s; without the {IMMEDIATE_DELAY:.0f} s every immediate "
              f"action waits: p50 {statistics.median(trips) - IMMEDIATE_DELAY:.2f} s, "
              f"p99 {percentile(trips, 0.99) - IMMEDIATE_DELAY:.2f} s")
        print(f"broker CPU during the waves: {burst_cpu:.1f} % of one core")
    finally:
        for service in services:
            service.stop()
        broker.close()
        shutil.rmtree(root, True)


if __name__ == "__main__":
    main()
