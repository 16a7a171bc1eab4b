"""The service on a real MQTT broker (Debian's mosquitto on 127.0.0.1, with a password file, an
ACL and TLS listeners, tests/support/testdata/mqtt_broker.py), watched and commanded with
mosquitto_sub and mosquitto_pub: Home Assistant's discovery, the retained state following a
dashboard action, commands only with the setting on and only from an authorised user, the last
will after kill -9, the reconnect after a broker restart, and a refused password and an
untrusted certificate said plainly in the log and on the settings page."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from nodrix_e2e import SERVER_TO_FILE, WebService, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support", "testdata"))
from mqtt_broker import MqttBroker  # noqa: E402

TOPIC = "nodrix/e2e-pc"
PREFIX = "homeassistant"
SERVICE = ("pc", "pc-secret")
HOME_ASSISTANT = ("ha", "ha-secret")
VIEWER = ("viewer", "viewer-secret")
USERS = {
    SERVICE[0]: (SERVICE[1], [("readwrite", "nodrix/#"), ("readwrite", f"{PREFIX}/#")]),
    HOME_ASSISTANT[0]: (HOME_ASSISTANT[1], [("read", "nodrix/#"), ("read", f"{PREFIX}/#"),
                                            ("write", "nodrix/+/command")]),
    VIEWER[0]: (VIEWER[1], [("read", "#")]),
}
# What Home Assistant's MQTT discovery requires of each component's config.
REQUIRED = {
    "button": ("command_topic",),
    "binary_sensor": ("state_topic",),
    "sensor": ("state_topic",),
}
# The link's lines ("mqtt") beside the service's.
LOGS = SERVER_TO_FILE + "log.logger.mqtt=DEBUG, serverfile\n"
# For a negative check: long enough for a command the service would carry out to show.
SETTLE = 2.0


class Watch:
    """mosquitto_sub on a topic filter, as a user, until the test ends (by pid)."""

    def __init__(self, test, broker, user, topic):
        self.file = tempfile.NamedTemporaryFile(prefix="nodrix-mqtt-sub-", delete=False)
        test.addCleanup(os.unlink, self.file.name)
        self.proc = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.ports["plain"]), "-u", user[0],
             "-P", user[1], "-V", "mqttv5", "-q", "1", "-t", topic, "-F", "%r\t%t\t%p"],
            stdout=self.file, stderr=subprocess.STDOUT)
        test.addCleanup(self._end)

    def _end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
        self.file.close()

    def messages(self):
        """(retained, topic, payload) in the order received."""
        with open(self.file.name, errors="replace") as f:
            lines = f.read().splitlines()
        found = []
        for line in lines:
            parts = line.split("\t", 2)
            if len(parts) == 3:
                found.append((parts[0] == "1", parts[1], parts[2]))
        return found

    def last(self, topic):
        payloads = [payload for _, t, payload in self.messages() if t == topic]
        return payloads[-1] if payloads else None

    def wait_for(self, predicate, timeout=20):
        if not wait_until(lambda: predicate(self), timeout=timeout):
            raise AssertionError(f"not seen on the broker; seen: {self.messages()[-10:]}")


def publish(broker, user, topic, payload):
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.ports["plain"]),
                    "-u", user[0], "-P", user[1], "-V", "mqttv5", "-q", "1", "-t", topic,
                    "-m", payload], check=True, timeout=30, capture_output=True)


def state_of(watch):
    text = watch.last(f"{TOPIC}/state")
    return json.loads(text) if text else None


class MqttTest(unittest.TestCase):
    def broker(self):
        broker = MqttBroker(USERS)
        self.addCleanup(broker.close)
        return broker.start()

    def service(self, broker, url=None, password=SERVICE[1], commands=False, cafile=""):
        service = WebService(self.addCleanup, log_properties=LOGS)
        service.config_set("mqtt.enabled", True)
        service.config_set("mqtt.url", url or f"mqtt://127.0.0.1:{broker.ports['plain']}")
        service.config_set("mqtt.user", SERVICE[0])
        service.config_set("mqtt.password", password)
        service.config_set("mqtt.cafile", cafile)
        service.config_set("mqtt.topic", TOPIC)
        service.config_set("mqtt.commands", commands)
        return service.start()

    def mqtt_status(self, service):
        return service.client().post("mqttStatus.do").json()

    def test_discovery_state_and_last_will(self):
        broker = self.broker()
        service = self.service(broker, commands=True)
        discovery = Watch(self, broker, HOME_ASSISTANT, f"{PREFIX}/#")
        own = Watch(self, broker, HOME_ASSISTANT, f"{TOPIC}/#")

        # Every entity of the computer's device, retained, with what Home Assistant requires.
        discovery.wait_for(lambda w: len([m for m in w.messages() if m[2]]) >= 7)
        configs = {topic: json.loads(payload) for retained, topic, payload in discovery.messages()
                   if payload}
        self.assertTrue(all(retained for retained, _, payload in discovery.messages() if payload))
        devices = set()
        for topic, config in configs.items():
            prefix, component, node, entity, last = topic.split("/")
            self.assertEqual((prefix, last), (PREFIX, "config"), topic)
            for key in REQUIRED[component] + ("name", "unique_id"):
                self.assertIn(key, config, topic)
            devices.add(json.dumps(config["device"], sort_keys=True))
            self.assertEqual(config["device"]["model"], "Nodrix")
        self.assertEqual(len(devices), 1, devices)
        self.assertEqual(sorted(t.split("/")[3] for t in configs),
                         ["cancel", "idle", "next_switch", "online", "reboot", "shutdown",
                          "sleep"])
        for config in configs.values():
            if "command_topic" in config:
                self.assertEqual(config["command_topic"], f"{TOPIC}/command")

        own.wait_for(lambda w: w.last(f"{TOPIC}/availability") == "online")
        own.wait_for(lambda w: state_of(w) is not None)
        state = state_of(own)
        self.assertEqual(state["powerMode"], "dry-run")
        self.assertIsNone(state["pendingAction"])
        self.assertEqual(state["switches"], [])
        self.assertIn("Connected to", self.mqtt_status(service)["text"])

        # A dashboard action shows in the retained state, and its cancel too.
        client = service.client()
        self.assertEqual(client.post("switchAction.do", {"switch": "shutdown10min"}).status, 200)
        own.wait_for(lambda w: (state_of(w) or {}).get("pendingAction") is not None)
        self.assertEqual(state_of(own)["pendingAction"]["action"], "shutdown")
        self.assertEqual(client.post("cancelSwitchAction.do").status, 200)
        own.wait_for(lambda w: state_of(w)["pendingAction"] is None)

        # The broker says "offline" for a service that dies without a word.
        service.proc.send_signal(signal.SIGKILL)
        service.proc.wait(timeout=30)
        own.wait_for(lambda w: w.last(f"{TOPIC}/availability") == "offline")

    def test_commands_need_the_setting_and_an_authorised_user(self):
        broker = self.broker()
        service = self.service(broker, commands=False)
        own = Watch(self, broker, VIEWER, f"{TOPIC}/#")
        own.wait_for(lambda w: state_of(w) is not None)
        shutdown = json.dumps({"action": "shutdown", "delayMinutes": 10, "client": "e2e"})

        publish(broker, HOME_ASSISTANT, f"{TOPIC}/command", shutdown)
        time.sleep(SETTLE)
        self.assertIsNone(state_of(own)["pendingAction"])
        self.assertNotIn("log-event.mqtt.command", service.event_ids())

        # Commands on, saved on the settings page: in force without a restart.
        form = {"mqtt": "true", "mqttUrl": f"mqtt://127.0.0.1:{broker.ports['plain']}",
                "mqttUser": SERVICE[0], "mqttPassword": "****\u024f****", "mqttCafile": "",
                "mqttTopic": TOPIC, "mqttCommands": "true", "mqttDiscovery": "true",
                "mqttDiscoveryPrefix": PREFIX, "defaultSwitch": "shutdown"}
        answer = service.client().post("saveSettings.do", form).json()
        self.assertNotIn("fail", answer)
        self.assertTrue(service.config_get("mqtt.commands"))
        self.assertEqual(service.config_get("mqtt.password"), SERVICE[1])
        wait_until(lambda: "Connected to" in self.mqtt_status(service)["text"])

        # The viewer may read but not write: the broker drops its command.
        publish(broker, VIEWER, f"{TOPIC}/command", shutdown)
        time.sleep(SETTLE)
        self.assertIsNone(state_of(own)["pendingAction"])

        publish(broker, HOME_ASSISTANT, f"{TOPIC}/command", shutdown)
        own.wait_for(lambda w: state_of(w)["pendingAction"] is not None)
        self.assertEqual(state_of(own)["pendingAction"]["action"], "shutdown")
        events = [e for e in service.events() if e["id"] == "log-event.mqtt.command"]
        self.assertEqual(len(events), 1, events)
        self.assertIn("e2e", json.dumps(events[0]))

        publish(broker, HOME_ASSISTANT, f"{TOPIC}/command", "not a command")
        publish(broker, HOME_ASSISTANT, f"{TOPIC}/command", json.dumps({"cancel": True}))
        own.wait_for(lambda w: state_of(w)["pendingAction"] is None)
        self.assertIn("ignored a command", service.file("server.log"))

        # At once: carried out by the dry-run backend, as the dashboard's button would be.
        publish(broker, HOME_ASSISTANT, f"{TOPIC}/command", json.dumps({"action": "reboot"}))
        self.assertTrue(wait_until(lambda: service.power_actions(), timeout=30))
        self.assertEqual([a["action"] for a in service.power_actions()], ["restart"])

    def test_reconnects_after_the_broker_restarts(self):
        broker = self.broker()
        service = self.service(broker)
        self.assertTrue(wait_until(lambda: "Connected to" in self.mqtt_status(service)["text"]))
        broker.stop()
        self.assertTrue(wait_until(lambda: "Connected to" not in self.mqtt_status(service)["text"]))
        broker.start()
        # The broker kept nothing: what it has now, the service sent again.
        own = Watch(self, broker, VIEWER, f"{TOPIC}/#")
        own.wait_for(lambda w: w.last(f"{TOPIC}/availability") == "online", timeout=60)
        own.wait_for(lambda w: state_of(w) is not None)
        self.assertTrue(service.running())

    def test_refusals_are_said_plainly(self):
        broker = self.broker()
        cases = (
            ("wrong password", f"mqtt://127.0.0.1:{broker.ports['plain']}", "not-the-pc-password-7", "",
             "refused the user name or password"),
            ("self-signed certificate", f"mqtts://127.0.0.1:{broker.ports['rogue']}", SERVICE[1],
             broker.ca_file, "certificate is not trusted"),
            ("no CA file", f"mqtts://127.0.0.1:{broker.ports['tls']}", SERVICE[1], "",
             "certificate is not trusted"),
            ("trusted CA", f"mqtts://127.0.0.1:{broker.ports['tls']}", SERVICE[1],
             broker.ca_file, "Connected to"),
        )
        for name, url, password, cafile, said in cases:
            with self.subTest(name):
                service = self.service(broker, url=url, password=password, cafile=cafile)
                self.assertTrue(wait_until(lambda: said in self.mqtt_status(service)["text"]),
                                self.mqtt_status(service))
                status = self.mqtt_status(service)
                self.assertEqual(status["failed"], said != "Connected to")
                data = service.client().page_data("settings")
                self.assertIn(said, data["mqttStatus"])
                self.assertNotIn(password, json.dumps(data))
                log = service.file("server.log")
                self.assertNotIn(password, log.replace("password", ""))
                if status["failed"]:
                    self.assertIn(f"Cannot connect to {url}: ", log)
                    self.assertIn(said, log)
                service.stop()


if __name__ == "__main__":
    unittest.main()
