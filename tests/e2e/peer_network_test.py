"""The peer network between services in network namespaces of the test's own.

Four services on a bridge that lives in a namespace of its own: A, B and D
share a pass phrase, C has another; D has no multicast route, so only the
network explorer can find it. Nothing may reach the machine's own
interfaces: a packet socket in the root namespace watches for the whole test.
Needs root, ip(8) and the right to make namespaces; skipped otherwise.
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from nodrix_e2e import (NODRIX, NODRIXCTL, SERVER_TO_FILE, WebClient, read_text, run_nodrixctl,
                        safe_environment, wait_until, write_log_properties)

GROUP = "229.87.122.45"
PORT = 2388
PASS_PHRASE = "correct horse battery staple"
CLONE_NEWNET = 0x40000000
LOG = SERVER_TO_FILE + "log.logger.p2p=INFO, serverfile\n"

SUFFIX = str(os.getpid() % 100000)
SUBNET = f"10.231.{os.getpid() % 250}"
HUB = "nxhub" + SUFFIX
# name, last address byte, pass phrase, multicast route
NODES = (("a", 1, PASS_PHRASE, True), ("b", 2, PASS_PHRASE, True),
         ("c", 3, "another pass phrase", True), ("d", 4, PASS_PHRASE, False))

_libc = ctypes.CDLL(None, use_errno=True)


def ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, timeout=30, check=check)


def in_namespace(namespace, function):
    """Runs function on a thread that has entered the namespace; returns its result."""
    outcome = {}

    def run():
        try:
            fd = os.open(f"/run/netns/{namespace}", os.O_RDONLY)
            try:
                if _libc.setns(fd, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns")
            finally:
                os.close(fd)
            outcome["value"] = function()
        except BaseException as error:  # handed to the caller
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


class LeakWatch:
    """Counts IPv4 packets of the test's networks seen in the root namespace."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
        self.sock.settimeout(0.2)
        self.stop_event = threading.Event()
        self.leaks = []
        self.thread = threading.Thread(target=self.watch)
        self.thread.start()

    def watch(self):
        group = socket.inet_aton(GROUP)
        subnet = socket.inet_aton(SUBNET + ".0")[:3]
        while not self.stop_event.is_set():
            try:
                packet = self.sock.recv(65535)
            except socket.timeout:
                continue
            if len(packet) < 20:
                continue
            header = (packet[0] & 15) * 4
            source, destination = packet[12:16], packet[16:20]
            udp_port = (struct.unpack("!H", packet[header + 2:header + 4])[0]
                        if packet[9] == 17 and len(packet) >= header + 4 else None)
            if (destination == group or source[:3] == subnet or destination[:3] == subnet
                    or udp_port == 7777):
                self.leaks.append(packet[:40].hex())

    def close(self):
        self.stop_event.set()
        self.thread.join()
        self.sock.close()


class Node:
    def __init__(self, name, last, pass_phrase, multicast):
        self.name = name
        self.namespace = f"nx{name}{SUFFIX}"
        self.address = f"{SUBNET}.{last}"
        self.pass_phrase = pass_phrase
        self.multicast = multicast
        self.data = tempfile.mkdtemp(prefix=f"nodrix-peer-{name}-")
        self.proc = None

    def ctl(self, *args):
        return run_nodrixctl("--data-dir", self.data, *args)

    def configure(self):
        write_log_properties(self.data, LOG)
        self.ctl("config", "set", "server.port", json.dumps(PORT))
        self.ctl("config", "set", "sync.passphrase", json.dumps(self.pass_phrase))
        self.ctl("config", "set", "nodrix.settings", json.dumps(
            {"switches.synchronization": True, "settings.synchronization": True}))

    def start(self):
        env = safe_environment()
        env["NODRIX_SYNC_EXPLORER_DELAY_MS"] = "1000"
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace, NODRIX, "/PATH", self.data, "--power=dry-run"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)

    def started(self):
        return "Service started." in self.log()

    def log(self):
        return read_text(os.path.join(self.data, "server.log"))

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.communicate()

    def call(self, method, path, fields=None):
        def request():
            client = WebClient(PORT)
            answer = client.post(path, fields) if method == "POST" else client.get(path)
            if answer.status != 200:
                raise AssertionError(f"{self.name} {path}: {answer}")
            return answer
        return in_namespace(self.namespace, request)

    def peers(self):
        return self.call("POST", "getDiagnostics.do").json()["l"]

    def peer_ips(self):
        return {peer["ip"] for peer in self.peers()}

    def config(self, key, default):
        result = subprocess.run([NODRIXCTL, "--data-dir", self.data, "config", "get", key],
                                capture_output=True, text=True, timeout=30)
        return json.loads(result.stdout) if result.returncode == 0 else default

    def switch_names(self):
        return sorted(switch["name"] for switch in self.config("switch-data", []))

    def log_texts(self):
        return [entry["de"] for entry in self.call("POST", "getLogPage.do").json()["l"]]

    def smtp_server(self):
        return self.config("nodrix.settings", {}).get("smtp.server", "")


def settings_form(smtp_server):
    return {"defaultSwitch": "shutdown", "smtpServer": smtp_server, "smtpPort": "25",
            "syncSettings": "true", "syncSwitches": "true", "syncPassphrase": ""}


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("ip"), "needs root and ip(8)")
class PeerNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.nodes = {row[0]: Node(*row) for row in NODES}
        cls.addClassCleanup(cls.tear_down_network)
        cls.watch = LeakWatch()
        cls.addClassCleanup(cls.watch.close)
        # The watch must see what it looks for: one datagram on loopback.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.sendto(b"leak watch", ("127.0.0.1", 7777))
        if not wait_until(lambda: cls.watch.leaks, timeout=10):
            raise AssertionError("the leak watch sees nothing")
        cls.watch.leaks.clear()
        made = ip("netns", "add", HUB, check=False)
        if made.returncode != 0:
            # A container without the right to make namespaces: nothing to test here.
            raise unittest.SkipTest("cannot make a network namespace: " + made.stderr.strip())
        ip("-n", HUB, "link", "add", "br0", "type", "bridge", "mcast_snooping", "0")
        ip("-n", HUB, "link", "set", "br0", "up")
        for node in cls.nodes.values():
            ns, port = node.namespace, f"nxp{node.name}{SUFFIX}"
            ip("netns", "add", ns)
            # Both ends are made inside the hub: nothing ever sits in the root namespace.
            ip("-n", HUB, "link", "add", port, "type", "veth", "peer", "name", "eth0",
               "netns", ns)
            ip("-n", HUB, "link", "set", port, "master", "br0", "up")
            ip("-n", ns, "link", "set", "lo", "up")
            ip("-n", ns, "addr", "add", node.address + "/24", "dev", "eth0")
            ip("-n", ns, "link", "set", "eth0", "up")
            if node.multicast:
                ip("-n", ns, "route", "add", "224.0.0.0/4", "dev", "eth0")
            node.configure()
        for node in cls.nodes.values():
            node.start()
        if not wait_until(lambda: all(n.started() for n in cls.nodes.values()), timeout=60):
            raise AssertionError("a service did not start:\n"
                                 + "\n".join(n.log()[-2000:] for n in cls.nodes.values()))

    @classmethod
    def tear_down_network(cls):
        for node in cls.nodes.values():
            node.stop()
        for node in cls.nodes.values():
            ip("netns", "del", node.namespace, check=False)
            shutil.rmtree(node.data, True)
        ip("netns", "del", HUB, check=False)

    def wait_for(self, what, predicate, timeout=90):
        if not wait_until(predicate, timeout=timeout, interval=0.5):
            self.fail(f"{what} did not happen within {timeout} s:\n"
                      + "\n".join(f"--- {n.name}\n{n.log()[-3000:]}" for n in self.nodes.values()))

    def test_1_peers_with_the_pass_phrase_find_each_other_by_multicast(self):
        a, b, c = self.nodes["a"], self.nodes["b"], self.nodes["c"]
        self.wait_for("A and B finding each other",
                      lambda: b.address in a.peer_ips() and a.address in b.peer_ips())
        self.assertTrue([text for text in a.log_texts()
                         if "Remote Nodrix found" in text and f"({b.address})" in text],
                        a.log_texts())
        self.assertNotIn(c.address, a.peer_ips())
        self.assertIn("Invalid multicast message received. Discarded.", c.log())

    def test_2_a_switch_saved_on_a_reaches_b(self):
        a, b = self.nodes["a"], self.nodes["b"]
        self.wait_for("A knowing B", lambda: b.address in a.peer_ips())
        saved = a.call("POST", "saveSwitch.do", {"name": "from A", "condition": "none"})
        self.assertTrue(saved.json().get("ok", True), saved)
        self.wait_for("the switch reaching B", lambda: "from A" in b.switch_names())
        status = b.call("POST", "syncStatus.do").json()
        self.assertTrue(status["syncEnabled"], status)

    def test_3_settings_saved_on_b_reach_a(self):
        a, b = self.nodes["a"], self.nodes["b"]
        self.wait_for("B knowing A", lambda: a.address in b.peer_ips())
        answer = b.call("POST", "saveSettings.do", settings_form("mail.b.example")).json()
        self.assertNotIn("fail", answer)
        self.wait_for("the settings reaching A", lambda: a.smtp_server() == "mail.b.example")

    def test_4_changes_at_the_same_moment_end_the_same_on_both(self):
        a, b = self.nodes["a"], self.nodes["b"]
        self.wait_for("A and B knowing each other",
                      lambda: b.address in a.peer_ips() and a.address in b.peer_ips())
        threads = [threading.Thread(target=node.call, args=(
            "POST", "saveSwitch.do", {"name": f"race {node.name.upper()}", "condition": "none"}))
            for node in (a, b)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.wait_for("both holding one list",
                      lambda: a.switch_names() == b.switch_names()
                      and len({"race A", "race B"} & set(a.switch_names())) >= 1)

    def test_5_another_pass_phrase_never_syncs(self):
        a, c = self.nodes["a"], self.nodes["c"]
        self.assertTrue(a.switch_names(), "the earlier tests saved switches on A")
        self.assertEqual(c.switch_names(), [])
        self.assertEqual(c.peers(), [])
        self.assertNotIn(c.address, a.peer_ips())

    def test_6_the_explorer_finds_a_peer_without_multicast(self):
        a, d = self.nodes["a"], self.nodes["d"]
        self.wait_for("D finding A by scanning", lambda: a.address in d.peer_ips())
        self.assertIn("Possible peer detected on " + a.address, d.log())

    def test_9_nothing_left_the_namespaces(self):
        self.assertEqual(self.watch.leaks, [])


if __name__ == "__main__":
    unittest.main()
