"""The link of the helpers to the service, spoken by a small client in Python.

A stand-in for one user's helper finds the service through the port file,
long-polls /nodrix/_r.do, posts its reports to /nodrix/_s.do, and cancels a
switch that counts down (dry-run power: nothing is carried out either way).
"""
import datetime
import http.client
import json
import os
import pwd
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import threading
import unittest

from nodrix_e2e import SWITCH_AND_SERVER_TO_FILES, WebService, run_nodrixctl, wait_until

# The link's own loggers ("actors": refusals; "desktop": the users' reports).
LINK_TO_FILE = (
    "log.logger.actors=INFO, linkfile\n"
    "log.logger.desktop=INFO, linkfile\n"
    "log.appender.linkfile=file\n"
    "log.appender.linkfile.file=link.log\n"
)

# --- the batch of actor messages ----------------------------------------------


def _varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    out.append(value)
    return bytes(out)


def _text(text):
    data = text.encode("utf-16-le")
    return _varint(len(data)) + data


def write_batch(messages):
    """messages: (recipient, payload) pairs, created here (hops 0)."""
    body = struct.pack("<H", len(messages))
    for recipient, payload in messages:
        body += struct.pack("<BH", 0, 10000) + _text(recipient) + _text(payload)
    return struct.pack("<I", 4 + len(body)) + body


def read_batch(data):
    """[(hops, recipient, payload)] of a batch."""
    pos = 4
    (count,) = struct.unpack_from("<H", data, pos)
    pos += 2
    messages = []

    def text():
        nonlocal pos
        length, shift = 0, 0
        while True:
            byte = data[pos]
            pos += 1
            length |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                break
        value = data[pos:pos + length].decode("utf-16-le")
        pos += length
        return value

    for _ in range(count):
        hops, _ttl = struct.unpack_from("<BH", data, pos)
        pos += 3
        recipient = text()
        messages.append((hops, recipient, text()))
    if pos != len(data):
        raise AssertionError(f"{len(data) - pos} bytes after the batch")
    return messages


def json_now():
    """The local time in the service's JSON form: a tab and the day count since 1899-12-30."""
    days = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
    return "\t" + repr(days)


# --- one user's helper ---------------------------------------------------------


class FakeHelper:
    """Polls for the user's messages on a thread of its own and posts reports.

    instance: the helper's instance id (one per desktop session); None sends
    none, as older helpers did."""

    def __init__(self, port, user, instance=None):
        self.port = port
        self.user = user
        self.instance = instance
        self.received = []
        self.statuses = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._poll_loop, daemon=True)

    def exchange(self, action, body, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        headers = {"client-id": self.user, "Content-Type": "application/octet-stream",
                   "User-Agent": "-", "Pragma": "no-cache", "Cache-Control": "no-cache"}
        if self.instance is not None:
            headers["client-instance"] = self.instance
        try:
            conn.request("POST", f"/nodrix/{action}.do", body, headers)
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def send(self, recipient, payload):
        status, _ = self.exchange("_s", write_batch([(recipient, json.dumps(payload))]))
        return status

    def _poll_loop(self):
        # Bounded: a poll ends after 50 s at the latest.
        for _ in range(100):
            if self.stopping.is_set():
                return
            try:
                status, body = self.exchange("_r", b"", timeout=70)
            except OSError:
                status, body = 0, b""
            with self.lock:
                self.statuses.append(status)
                if status == 200:
                    self.received.extend(read_batch(body))
            if status not in (200, 204):
                self.stopping.wait(0.05)

    def messages_for(self, recipient):
        with self.lock:
            return [m for m in self.received if m[1] == recipient]


# What a process of another user tries on the link; it prints the statuses
# it got as JSON. Arguments: the service's port and the process's user name.
OTHER_USERS_PROCESS = r"""
import concurrent.futures, json, os, sys
from helper_link_test import FakeHelper, json_now, write_batch

port, me = int(sys.argv[1]), sys.argv[2]
mine, roots = FakeHelper(port, me), FakeHelper(port, "root")


def status(helper, action, body=b""):
    try:
        return helper.exchange(action, body)[0]
    except OSError:
        return "no answer within 10 s"


def report(helper, recipient, payload):
    return status(helper, "_s", write_batch([(recipient, json.dumps(payload))]))


result = {
    "poll for root": status(roots, "_r"),
    "report as root": report(roots, "helper.started", {"uid": "root", "t": json_now()}),
    "report for root": report(mine, "helper.idle",
                              {"uid": "root", "t": json_now(), "idle": 4000000000}),
    "own report": report(mine, "helper.started", {"uid": me, "t": json_now()}),
}
# Two polls of one helper: the newer ends the older at once with 204, which
# only a poll that was let in and waits can get.
pool = concurrent.futures.ThreadPoolExecutor(2)
polls = [pool.submit(mine.exchange, "_r", b"", 70) for _ in range(2)]
done, _ = concurrent.futures.wait(polls, timeout=30,
                                  return_when=concurrent.futures.FIRST_COMPLETED)
result["own poll"] = sorted(f.result()[0] for f in done)
print(json.dumps(result), flush=True)
os._exit(0)  # the other poll still waits
"""


def other_user():
    """The user and group a second local user's process runs as; None when this test cannot."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return None
    try:
        return pwd.getpwnam("nobody").pw_name, "nogroup"
    except KeyError:
        return None


class HelperLinkTest(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="nodrix-run-")
        self.addCleanup(shutil.rmtree, self.runtime, True)
        self.service = WebService(self.addCleanup,
                                  log_properties=SWITCH_AND_SERVER_TO_FILES + LINK_TO_FILE,
                                  extra_args=("--runtime-dir", self.runtime))

    def helper_config(self):
        """The values of helper.cfg; none while there is no such file."""
        if not os.path.exists(os.path.join(self.service.data, "helper.cfg")):
            return {}
        return json.loads(
            run_nodrixctl("--data-dir", self.service.data, "decrypt", "helper.cfg").stdout)

    def port_file(self):
        return os.path.join(self.runtime, "port")

    def test_a_helper_cancels_a_switch_that_counts_down(self):
        service = self.service
        service.settings({"allow.user.cancel.shutdown": True})
        due = datetime.datetime.now() + datetime.timedelta(seconds=8)
        service.store_switches([{
            "id": 1, "name": "Night", "action": 1, "paused": False, "version": 0, "sync": False,
            "period": {"period": 0, "startDate": "", "endDate": "", "days": ""},
            "cond": {"condition": 1, "hour": due.strftime("%H:%M:%S")}}])
        service.start()

        # The helper finds the port without the private data folder.
        with open(self.port_file(), encoding="ascii") as f:
            port = int(f.read())
        self.assertEqual(port, service.port)
        self.assertEqual(stat.S_IMODE(os.stat(self.port_file()).st_mode), 0o644)

        # ana is logged on twice (two desktop sessions, a helper in each).
        helper = FakeHelper(port, "ana", "session-1")
        second = FakeHelper(port, "ana", "session-2")
        self.addCleanup(helper.stopping.set)
        self.addCleanup(second.stopping.set)
        self.assertEqual(helper.send("helper.started", {
            "uid": "ana", "t": json_now(),
            "time.settings": {"date": "DMY", "dsep": ".", "is24": True}}), 202)
        helper.thread.start()
        second.thread.start()
        self.assertEqual(helper.send("helper.idle", {"uid": "ana", "t": json_now(), "idle": 0}),
                         202)
        # The service keeps the helper's date and time formats for its next start.
        stored = {"date": "DMY", "dsep": ".", "is24": True}
        self.assertTrue(wait_until(lambda: self.helper_config().get("time.settings") == stored,
                                   timeout=15), self.helper_config())

        # The switch fires: the countdown request reaches the helper's poll.
        self.assertTrue(wait_until(lambda: helper.messages_for("svc.switch.activated"), timeout=40),
                        service.file("switch.log")[-3000:])
        hops, _, payload = helper.messages_for("svc.switch.activated")[0]
        self.assertEqual(hops, 0)
        self.assertEqual(json.loads(payload)["action"], 1)
        self.assertEqual(json.loads(payload)["name"], "Night")
        # Both sessions show the countdown, and neither helper's poll ended
        # the other's: each waited until the countdown came.
        self.assertTrue(wait_until(lambda: second.messages_for("svc.switch.activated")))
        for session in (helper, second):
            with session.lock:
                self.assertEqual(session.statuses[0], 200, session.statuses)

        self.assertEqual(helper.send("svc.switch.user.cancel", {"uid": "ana", "t": json_now()}),
                         202)
        self.assertTrue(wait_until(
            lambda: "Switch cancelled by user request: Night" in service.file("server.log")),
            service.file("server.log")[-3000:])
        cancels = [e for e in service.events() if e["id"] == "log-event.user.cancel.switch"]
        self.assertEqual([e["pa"] for e in cancels], [["Night", "ana"]])
        self.assertEqual(service.power_actions(), [])

        service.stop()
        self.assertFalse(os.path.exists(self.port_file()))
        self.assertEqual(service.power_actions(), [], "no action after the cancel either")
        for session in (helper, second):
            session.stopping.set()
            session.thread.join(timeout=70)
            self.assertFalse(session.thread.is_alive())
            with session.lock:
                self.assertNotIn(400, session.statuses)
                self.assertNotIn(403, session.statuses)

    def test_an_idle_switch_for_one_user_waits_for_that_users_reports(self):
        # Only root's processes may report for two users.
        try:
            user = pwd.getpwnam("nobody").pw_name
        except KeyError:
            user = None
        if os.geteuid() != 0 or user is None:
            self.skipTest("needs root and the user nobody")
        service = self.service
        service.start()
        client = service.client()

        def save(name, idle_user):
            return client.post("saveSwitch.do", {
                "id": "-1", "name": name, "action": "reboot", "paused": "false", "time": "always",
                "condition": "idle", "idleTime": "1", "idleUser": idle_user}).json()

        self.assertEqual(save("Nobody's", "no-such-user-of-nodrix"), {
            "ok": False, "fail": "idleUserUnknown",
            "msg": "There is no user no-such-user-of-nodrix on this computer."})

        # Like helpers, every second: idle times by user (a user missing has no helper).
        idle = {"root": 120000}
        lock = threading.Lock()
        stop = threading.Event()
        self.addCleanup(stop.set)
        helpers = {name: FakeHelper(service.port, name) for name in ("root", user)}

        def report():
            for _ in range(180):
                with lock:
                    current = dict(idle)
                for name, millis in current.items():
                    helpers[name].send("helper.idle", {"uid": name, "t": json_now(), "idle": millis})
                if stop.wait(1):
                    return

        reporter = threading.Thread(target=report, daemon=True)
        reporter.start()

        # Once root's reports are in, a switch waiting for root would act at once (not stored).
        def logged_on():
            return re.findall(r'id="logged-users".*?<strong>(.*?)</strong>',
                              client.get("dashboard.do").text)
        self.assertTrue(wait_until(lambda: logged_on() == ["root"]), logged_on())
        self.assertEqual(save("Root's", "root")["fail"], "firesNow")
        # nobody has no helper: a switch waiting for nobody does not hold.
        self.assertEqual(save("Away", user), {"ok": True})
        stored = service.config_get("switch-data")
        self.assertEqual([s["name"] for s in stored], ["Away"])
        self.assertEqual((stored[0]["cond"]["idleUser"], stored[0]["cond"]["idleUserOnly"]),
                         (user, True))

        def evaluations():
            return sum("Evaluating switch: " in line and "Name=Away," in line
                       for line in service.file("switch.log").splitlines())

        # Three evaluations while only root is idle: nothing happens.
        first = evaluations()
        self.assertTrue(wait_until(lambda: evaluations() >= first + 3, timeout=40),
                        service.file("switch.log")[-3000:])
        self.assertEqual(service.power_actions(), [])

        # root comes back to the keyboard; nobody's helper reports nobody idle: the switch acts.
        with lock:
            idle.update({"root": 0, user: 120000})
        self.assertTrue(wait_until(lambda: service.power_actions(), timeout=40),
                        service.file("switch.log")[-3000:])
        self.assertEqual([a["action"] for a in service.power_actions()], ["restart"])
        self.assertIn("log-event.switch.action.reboot.dryrun", service.event_ids())
        stop.set()
        reporter.join(timeout=15)

    def test_a_process_speaks_only_for_its_own_user(self):
        user = other_user()
        if user is None:
            self.skipTest("needs root, setpriv and the user nobody")
        name, group = user
        self.service.start()
        child = subprocess.run(
            ["setpriv", "--reuid", name, "--regid", group, "--clear-groups",
             "/usr/bin/python3", "-c", OTHER_USERS_PROCESS, str(self.service.port), name],
            cwd=os.path.dirname(os.path.abspath(__file__)), capture_output=True, text=True,
            timeout=120)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(json.loads(child.stdout), {
            "poll for root": 403, "report as root": 403, "report for root": 403,
            "own report": 202, "own poll": [204]})

        self.assertTrue(wait_until(
            lambda: f"Helper started for user [{name}]" in self.service.file("link.log")),
            self.service.file("link.log"))
        link_log = self.service.file("link.log")
        refused = (f"Remote link refused: user [{name}] (uid {pwd.getpwnam(name).pw_uid})"
                   " may not speak for ")
        self.assertIn(refused + "client [root]", link_log)
        self.assertIn(refused + "uid [root]", link_log)
        self.assertNotIn("Helper started for user [root]", link_log)

    def test_without_a_runtime_folder_there_is_no_port_file(self):
        service = WebService(self.addCleanup)
        service.start()
        service.stop()
        self.assertIn("No runtime folder (--runtime-dir or RUNTIME_DIRECTORY): no port file",
                      service.file("server.log"))
        self.assertEqual(os.listdir(self.runtime), [])


if __name__ == "__main__":
    unittest.main()
