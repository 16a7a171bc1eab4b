"""The peer network between services in network namespaces of the test's own.

Four services on a bridge that lives in a namespace of its own, each serving
HTTPS beside HTTP as a user who turned it on would: A, B and D share a pass
phrase, C has another; D has no multicast route, so only the
network explorer can find it. A packet socket on A's port of the bridge
captures what A sends, so that the test can play it back as a third party
would. Nothing may reach the machine's own interfaces: a packet socket in
the root namespace watches for the whole test. A's dashboard, with D
switched off, is photographed by a headless Chromium inside A's namespace.
Needs root, ip(8) and the right to make namespaces; skipped otherwise.
"""
import base64
import ctypes
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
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
HTTPS_PORT = 2389
PASS_PHRASE = "four computers on one bridge"
CLONE_NEWNET = 0x40000000
ETH_P_ALL = 0x0003
ETH_P_IP = 0x0800
LOG = SERVER_TO_FILE + "log.logger.p2p=INFO, serverfile\n"

SUFFIX = str(os.getpid() % 100000)
SUBNET = f"10.231.{os.getpid() % 250}"
HUB = "nxhub" + SUFFIX
# name, last address byte, pass phrase, multicast route
NODES = (("a", 1, PASS_PHRASE, True), ("b", 2, PASS_PHRASE, True),
         ("c", 3, "another network pass phrase", True), ("d", 4, PASS_PHRASE, False))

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


class Capture:
    """What one node sends, seen on its port of the bridge: the bodies of its HTTP
    requests to one address (put together from the TCP segments) and its multicast
    datagrams."""

    def __init__(self, port, source, destination):
        self.source = socket.inet_aton(source)
        self.destination = socket.inet_aton(destination)
        # Every protocol: a socket for IPv4 alone never sees what enters a bridge port.
        self.sock = in_namespace(HUB, lambda: socket.socket(
            socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_ALL)))
        self.sock.bind((port, ETH_P_ALL))
        self.sock.settimeout(0.2)
        self.segments = {}  # source port -> {sequence number: payload}
        self.datagrams = []
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self.watch)
        self.thread.start()

    def watch(self):
        group = socket.inet_aton(GROUP)
        while not self.stop_event.is_set():
            try:
                packet, (_, protocol, *_) = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            if protocol != ETH_P_IP or len(packet) < 20 or packet[12:16] != self.source:
                continue
            header = (packet[0] & 15) * 4
            total = struct.unpack("!H", packet[2:4])[0]
            if packet[9] == 17 and packet[16:20] == group:
                self.datagrams.append(packet[header + 8:total])
            elif packet[9] == 6 and packet[16:20] == self.destination:
                source_port, port, sequence = struct.unpack("!HHI", packet[header:header + 8])
                payload = packet[header + (packet[header + 12] >> 4) * 4:total]
                if port == PORT and payload:
                    self.segments.setdefault(source_port, {})[sequence] = payload

    def close(self):
        self.stop_event.set()
        self.thread.join()
        self.sock.close()

    def bodies(self, path):
        """The complete bodies of the POST requests to path (one request a connection)."""
        found = []
        # Copies: the capture's thread may be adding segments meanwhile.
        for segments in [dict(segments) for segments in list(self.segments.values())]:
            stream = b"".join(segments[sequence] for sequence in sorted(segments))
            head, _, rest = stream.partition(b"\r\n\r\n")
            if not head.startswith(f"POST {path} ".encode()):
                continue
            length = next(int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            if len(rest) >= length:
                found.append(rest[:length])
        return found


class Node:
    def __init__(self, name, last, pass_phrase, multicast):
        self.name = name
        self.namespace = f"nx{name}{SUFFIX}"
        self.host_name = f"pc-{name}"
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
        self.ctl("config", "set", "server.https", "true")
        self.ctl("config", "set", "sync.passphrase", json.dumps(self.pass_phrase))
        self.ctl("config", "set", "nodrix.settings", json.dumps(
            {"switches.synchronization": True, "settings.synchronization": True}))

    def start(self):
        env = safe_environment()
        env["NODRIX_SYNC_EXPLORER_DELAY_MS"] = "1000"
        # A host name of its own, as each computer of a LAN has (exec keeps the pid).
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace, "unshare", "--uts", "sh", "-c",
             f'hostname {self.host_name} && exec "$0" "$@"',
             NODRIX, "/PATH", self.data, "--power=dry-run"],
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

    def mail_sender(self):
        return self.config("nodrix.settings", {}).get("smtp.from", "")

    def switch_id(self, name):
        return next(switch["id"] for switch in self.config("switch-data", [])
                    if switch["name"] == name)

    def send_as_stranger(self, target, path, body):
        """What a third party on the network sends to target's path: the status."""
        def request():
            conn = http.client.HTTPConnection(target.address, PORT, timeout=30)
            try:
                conn.request("POST", path, body, {"Content-Type": "application/octet-stream",
                                                  "Accept": "application/octet-stream"})
                return conn.getresponse().status
            finally:
                conn.close()
        return in_namespace(self.namespace, request)

    def get_as_stranger(self, target, path):
        """A GET of another computer on target's HTTP port: (status, Location)."""
        def request():
            conn = http.client.HTTPConnection(target.address, PORT, timeout=30)
            try:
                conn.request("GET", path)
                response = conn.getresponse()
                return response.status, response.getheader("Location", "")
            finally:
                conn.close()
        return in_namespace(self.namespace, request)

    def multicast_as_stranger(self, datagram):
        def send():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
                sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
                sock.sendto(datagram, (GROUP, 7777))
        in_namespace(self.namespace, send)


def settings_form(mail_sender):
    return {"defaultSwitch": "shutdown", "smtpFrom": mail_sender, "smtpPort": "25",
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
        # C hears A and B only when they next announce themselves: wait for it.
        self.wait_for("C discarding the messages of A and B",
                      lambda: "Invalid multicast message received. Discarded." in c.log())
        self.assertNotIn(a.address, c.peer_ips())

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
        answer = b.call("POST", "saveSettings.do", settings_form("nodrix@b.example")).json()
        self.assertNotIn("fail", answer)
        self.wait_for("the settings reaching A", lambda: a.mail_sender() == "nodrix@b.example")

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

    def test_7_replayed_altered_and_old_messages_are_refused(self):
        a, b, c = self.nodes["a"], self.nodes["b"], self.nodes["c"]
        self.wait_for("A and B knowing each other",
                      lambda: b.address in a.peer_ips() and a.address in b.peer_ips())
        capture = Capture(f"nxpa{SUFFIX}", a.address, b.address)
        try:
            a.call("POST", "saveSwitch.do", {"name": "replay me", "condition": "none"})
            self.wait_for("the switch reaching B", lambda: "replay me" in b.switch_names())
            a.call("POST", "deleteSwitch.do", {"switches": str(a.switch_id("replay me"))})
            self.wait_for("the deletion reaching B", lambda: "replay me" not in b.switch_names())
            self.wait_for("an advertisement of A", lambda: capture.datagrams, timeout=40)
            # B may apply a push before the capture's thread has read its last segments.
            self.wait_for("both pushes captured",
                          lambda: len(capture.bodies("/nodrix/_sync.do")) >= 2, timeout=10)
        finally:
            capture.close()
        pushes = capture.bodies("/nodrix/_sync.do")
        self.assertGreaterEqual(len(pushes), 2, "the push of the switch and of its deletion")
        self.assertTrue(all(b"replay me" not in push for push in pushes), "sealed")
        type(self).captured_pushes = pushes

        # C has no pass phrase of theirs, only the bytes.
        for push in pushes:
            self.assertEqual(c.send_as_stranger(b, "/nodrix/_sync.do", push), 400)
        altered = bytearray(pushes[0])
        altered[len(altered) // 2] ^= 1
        self.assertEqual(c.send_as_stranger(b, "/nodrix/_sync.do", bytes(altered)), 400)
        self.assertEqual(c.send_as_stranger(b, "/nodrix/_sync.do",
                                            base64.b64encode(b'{"switches":[]}')), 400)
        c.multicast_as_stranger(capture.datagrams[0])
        self.wait_for("B refusing them", lambda: all(text in b.log() for text in (
            "Invalid sync request: EPeerMessageRefused: Replayed",
            "Invalid sync request: EPeerMessageRefused: Not authentic",
            "Refused a peer message in the old format: update that computer",
            "Exception deserializing multicast message - EPeerMessageRefused: Replayed")))
        self.assertNotIn("replay me", b.switch_names())

    def test_8_after_a_reset_and_a_restart_an_old_push_brings_nothing_back(self):
        a, b, c = self.nodes["a"], self.nodes["b"], self.nodes["c"]
        pushes = getattr(type(self), "captured_pushes", None)
        if not pushes:
            self.skipTest("needs the pushes captured by test 7")
        b.call("POST", "resetSync.do")
        b.stop()
        logged = len(b.log())
        b.start()
        self.wait_for("B starting again", lambda: "Service started." in b.log()[logged:])
        self.wait_for("B finding A again", lambda: a.address in b.peer_ips())
        # The envelope's memory went with the restart; its five minutes have not passed.
        for push in pushes:
            c.send_as_stranger(b, "/nodrix/_sync.do", push)
        self.wait_for("B refusing the old version",
                      lambda: "Ignoring switches sync request with older version"
                      in b.log()[logged:])
        self.assertNotIn("replay me", b.switch_names())

    def peer_id(self, node, of):
        """The id under which node's peer table knows the node of."""
        self.wait_for(f"{node.name} knowing {of.name}", lambda: of.address in node.peer_ips())
        return next(peer["id"] for peer in node.peers() if peer["ip"] == of.address)

    def allow_remote_actions(self, node, allow):
        form = settings_form(node.mail_sender())
        if allow:
            form["allowRemoteActions"] = "true"
        self.assertNotIn("fail", node.call("POST", "saveSettings.do", form).json())

    def test_8a_a_shuts_b_down_in_10_minutes_and_cancels_it(self):
        a, b, c = self.nodes["a"], self.nodes["b"], self.nodes["c"]
        b_id = self.peer_id(a, b)
        self.allow_remote_actions(b, True)
        capture = Capture(f"nxpa{SUFFIX}", a.address, b.address)
        try:
            started = a.call("POST", "peerAction.do", {"peer": b_id, "switch": "shutdown10min"})
            cancelled = a.call("POST", "peerAction.do", {"peer": b_id, "switch": "cancel"})
        finally:
            capture.close()
        self.assertEqual((started.json()["ok"], started.json()["result"]), (True, "started"),
                         started.json())
        self.assertIn("due", started.json())
        self.assertEqual(cancelled.json()["result"], "cancelled", cancelled.json())
        texts = b.log_texts()
        self.assertTrue(any("asked for: shutdown10min" in text for text in texts), texts)
        self.assertTrue(any("asked for: cancel" in text for text in texts), texts)
        self.assertIn("Shutdown in 10 min canceled", texts)
        self.assertFalse(os.path.exists(os.path.join(b.data, "power-actions.log")),
                         "nothing was carried out")
        self.assertFalse(a.config("nodrix.settings", {}).get("allow.remote.actions", False),
                         "each computer decides for itself")
        # A third party replays what A sent: B opens each message once.
        requests = capture.bodies("/nodrix/_action.do")
        self.assertEqual(len(requests), 2, "the action and the cancel")
        for request in requests:
            self.assertEqual(c.send_as_stranger(b, "/nodrix/_action.do", request), 400)
        self.wait_for("B refusing the replays", lambda: b.log().count(
            "Invalid remote action request: EPeerMessageRefused: Replayed") >= 2, timeout=10)
        self.assertEqual(sum("asked for: shutdown10min" in text for text in b.log_texts()), 1)

    def test_8b_b_with_the_setting_off_refuses(self):
        a, b = self.nodes["a"], self.nodes["b"]
        b_id = self.peer_id(a, b)
        self.allow_remote_actions(b, False)
        answer = a.call("POST", "peerAction.do", {"peer": b_id, "switch": "reboot"}).json()
        self.assertEqual((answer["ok"], answer["result"]), (False, "refused"), answer)
        self.assertIn("does not allow", answer["msg"])
        self.assertTrue(any("Refused reboot asked for by computer" in text
                            for text in b.log_texts()))
        self.assertFalse(os.path.exists(os.path.join(b.data, "power-actions.log")))

    def test_8c_another_pass_phrase_cannot_send_an_action(self):
        a, b, c = self.nodes["a"], self.nodes["b"], self.nodes["c"]
        b_id = self.peer_id(a, b)
        self.allow_remote_actions(b, True)
        answer = c.call("POST", "peerAction.do", {"peer": b_id, "switch": "sleep"}).json()
        self.assertEqual((answer["ok"], answer["result"]), (False, "unknown-peer"), answer)
        self.assertTrue(answer["msg"])
        # Nor can C's own bytes pass as an action: they are not sealed with B's key.
        self.assertEqual(c.send_as_stranger(b, "/nodrix/_action.do",
                                            b"NXP\x02" + bytes(40)), 400)
        self.assertFalse(os.path.exists(os.path.join(b.data, "power-actions.log")))

    def test_8d_other_computers_are_sent_to_https_but_peers_and_loopback_are_not(self):
        a, c = self.nodes["a"], self.nodes["c"]
        self.assertEqual(a.config("web.server.https.port", 0), HTTPS_PORT)
        for path in ("/nodrix/login.do", "/nodrix/dashboard.do?lang=es&x=%2F1",
                     "/nodrix/prelogin.do"):
            with self.subTest(path=path):
                self.assertEqual(c.get_as_stranger(a, path),
                                 (301, f"https://{a.address}:{HTTPS_PORT}{path}"))
        # Where it is sent, HTTPS answers.
        certificate = in_namespace(c.namespace, lambda: ssl.get_server_certificate(
            (a.address, HTTPS_PORT)))
        self.assertIn("BEGIN CERTIFICATE", certificate)
        for path in ("/nodrix/_peer.do", "/nodrix/_sync.do"):
            with self.subTest(path=path):
                self.assertEqual(c.send_as_stranger(a, path, b"not sealed"), 400)
        # A browser on A itself stays on HTTP (call() asks for a 200).
        self.assertIn("<html", a.call("GET", "dashboard.do").text.lower())

    def computers(self, node):
        """What node's dashboard lists of the other computers, by address."""
        rows = node.call("POST", "dashboardStatus.do").json()["computers"]
        return {row["address"]: row for row in rows}

    def screenshot(self, node, name):
        """A headless Chromium in node's namespace opens its dashboard on loopback."""
        folder = os.environ.get("NODRIX_SCREENSHOT_DIR", tempfile.gettempdir())
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        profile = tempfile.mkdtemp(prefix="nodrix-chromium-")
        try:
            subprocess.run(["ip", "netns", "exec", node.namespace, shutil.which("chromium"),
                            "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            f"--user-data-dir={profile}", "--window-size=1280,1900",
                            "--virtual-time-budget=5000", f"--screenshot={path}",
                            f"http://127.0.0.1:{PORT}/nodrix/dashboard.do"],
                           capture_output=True, timeout=120, check=True, env=safe_environment())
        finally:
            shutil.rmtree(profile, True)
        self.assertGreater(os.path.getsize(path), 10000, path)

    def test_8e_a_dashboard_shows_the_lan_and_what_each_computer_is_due_to_do(self):
        a, b, c, d = (self.nodes[name] for name in "abcd")
        self.wait_for("A listing B and D online", lambda: all(
            self.computers(a).get(node.address, {}).get("online") for node in (b, d)))
        self.assertNotIn(c.address, self.computers(a), "another pass phrase is no peer")
        self.assertEqual([self.computers(a)[node.address]["name"] for node in (b, d)],
                         ["pc-b", "pc-d"])
        b_id = self.peer_id(a, b)
        self.allow_remote_actions(b, True)
        started = a.call("POST", "peerAction.do", {"peer": b_id, "switch": "shutdown10min"})
        self.assertTrue(started.json()["ok"], started.json())
        self.wait_for("A showing B's pending shutdown", lambda: self.computers(a)[b.address].get(
            "pending", "").startswith("Pending: Shut Down"), timeout=45)
        # D is switched off: A finds it silent, checks it and shows it offline.
        d.stop()
        self.wait_for("A showing D offline",
                      lambda: not self.computers(a)[d.address]["online"], timeout=150)
        self.assertNotIn("pending", self.computers(a)[d.address])
        self.screenshot(a, "dashboard-computers-lan")
        cancelled = a.call("POST", "peerAction.do", {"peer": b_id, "switch": "cancel"})
        self.assertEqual(cancelled.json()["result"], "cancelled", cancelled.json())
        self.wait_for("A showing nothing pending on B", lambda: "pending" not in self.computers(
            a)[b.address], timeout=45)

    def mac_address(self, node):
        links = json.loads(ip("-n", node.namespace, "-j", "link", "show", "eth0").stdout)
        return links[0]["address"]

    def magic_packets(self, node, action):
        """The wake-on-LAN datagrams (UDP to port 9) that reach node's eth0 while action
        runs, seen by a packet socket on that far end of its veth pair: (source,
        destination, payload)."""
        sock = in_namespace(node.namespace, lambda: socket.socket(
            socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_IP)))
        try:
            sock.bind(("eth0", ETH_P_IP))
            sock.settimeout(0.2)
            action()
            found, deadline = [], time.monotonic() + 10
            while not found and time.monotonic() < deadline:
                try:
                    packet = sock.recv(65535)
                except socket.timeout:
                    continue
                header = (packet[0] & 15) * 4
                if packet[9] == 17 and struct.unpack("!H", packet[header + 2:header + 4])[0] == 9:
                    total = struct.unpack("!H", packet[2:4])[0]
                    found.append((socket.inet_ntoa(packet[12:16]), socket.inet_ntoa(packet[16:20]),
                                  packet[header + 8:total]))
            return found
        finally:
            sock.close()

    def test_8f_an_offline_computer_is_woken_by_its_magic_packet(self):
        a, b, d = self.nodes["a"], self.nodes["b"], self.nodes["d"]
        self.wait_for("A showing D offline",
                      lambda: not self.computers(a)[d.address]["online"], timeout=150)
        row = self.computers(a)[d.address]
        self.assertTrue(row["wake"], row)
        mac = self.mac_address(d)
        magic = b"\xff" * 6 + bytes.fromhex(mac.replace(":", "")) * 16
        answers = []
        packets = self.magic_packets(d, lambda: answers.append(
            a.call("POST", "wake.do", {"target": row["id"]}).json()))
        self.assertTrue(answers[0]["ok"], answers)
        self.assertEqual(packets, [(a.address, f"{SUBNET}.255", magic)],
                         [text for text in a.log_texts() if "Wake" in text])
        self.assertTrue(any(f"Wake-on-LAN for pc-d ({mac}) sent to {SUBNET}.255" in text
                            for text in a.log_texts()))
        # nodrixctl without a service: a MAC address, straight to the limited broadcast
        # (a route for it inside D's namespace only).
        ip("-n", d.namespace, "route", "add", "default", "dev", "eth0")
        b_mac = self.mac_address(b)
        printed = []
        packets = self.magic_packets(b, lambda: printed.append(subprocess.run(
            ["ip", "netns", "exec", d.namespace, NODRIXCTL, "--data-dir", d.data, "wake", b_mac],
            capture_output=True, text=True, timeout=30, env=safe_environment())))
        self.assertEqual(printed[0].returncode, 0, printed[0].stderr)
        self.assertIn(f"Wake-up for {b_mac} sent to 255.255.255.255.", printed[0].stdout)
        self.assertEqual(packets, [(d.address, "255.255.255.255",
                                    b"\xff" * 6 + bytes.fromhex(b_mac.replace(":", "")) * 16)])

    def test_9_nothing_left_the_namespaces(self):
        self.assertEqual(self.watch.leaks, [])


if __name__ == "__main__":
    unittest.main()
