#!/usr/bin/python3
"""A real MQTT broker for the tests: Debian's mosquitto on 127.0.0.1.

In a temporary folder of its own it writes a configuration with three
listeners on free loopback ports: "plain", "tls" (the server certificate of
make_test_certs.sh, signed by its CA for 127.0.0.1 and localhost) and
"rogue" (the self-signed certificate nobody trusts). Anonymous clients are
refused; the users and what they may read and write come from the caller
(a password file made with mosquitto_passwd, an ACL file); no persistence;
the broker logs everything to broker.log in that folder.

As a module (standard library only):

    broker = MqttBroker({"alice": ("secret", [("readwrite", "nodrix/#")])})
    broker.start()              # waits until every port accepts
    broker.ports["plain"], broker.ports["tls"], broker.ports["rogue"], broker.ca_file
    broker.stop()               # SIGTERM, waits; start() again uses the same ports
    broker.kill()               # SIGKILL
    broker.close()              # stops it and removes the folder

Command line (what the C++ tests start): runs the broker until SIGTERM, and
once every port accepts writes {"plain", "tls", "rogue", "ca", "log"} as JSON
to PORTS_FILE (written to a temporary name, then renamed into place):

    mqtt_broker.py --ports-file FILE [--certs DIR] [--user NAME PASSWORD]...
        [--acl NAME ACCESS TOPIC]... [--plain-port N --tls-port N --rogue-port N]

ACCESS is read, write or readwrite. Only the broker this object started is
ever signalled, by its pid.
"""
import argparse
import ctypes
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MOSQUITTO = "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = "/usr/bin/mosquitto_passwd"
LISTENERS = ("plain", "tls", "rogue")
# Bounds the waits for a busy machine; not a measure of anything.
START_TIMEOUT = 30.0
STOP_TIMEOUT = 30.0


def free_ports(count):
    """Distinct loopback ports free right now (held together while picked)."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def end_with_parent():
    """The kernel sends this process SIGTERM when its starter dies, so that
    no broker outlives a test that crashed."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class MqttBroker:
    def __init__(self, users, certs=None, ports=None):
        """users: {name: (password, [(access, topic pattern), ...])}; certs: a
        folder made by make_test_certs.sh (made here when None); ports:
        {"plain", "tls", "rogue"} to listen on (free ones when None)."""
        self.dir = tempfile.mkdtemp(prefix="nodrix-mqtt-broker-")
        self.proc = None
        if certs is None:
            certs = os.path.join(self.dir, "certs")
            os.mkdir(certs)
            subprocess.run(["sh", os.path.join(HERE, "make_test_certs.sh"), certs],
                           check=True, timeout=120)
        self.certs = certs
        self.ca_file = os.path.join(certs, "ca.pem")
        self.log_file = os.path.join(self.dir, "broker.log")
        self.ports = dict(ports) if ports else dict(zip(LISTENERS, free_ports(len(LISTENERS))))
        self._write_users(users)
        self._write_config()

    def _write_users(self, users):
        self.password_file = os.path.join(self.dir, "passwords")
        self.acl_file = os.path.join(self.dir, "acl")
        open(self.password_file, "w").close()
        acl = []
        for name, (password, rules) in users.items():
            subprocess.run([MOSQUITTO_PASSWD, "-b", self.password_file, name, password],
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
            acl.append(f"user {name}")
            acl += [f"topic {access} {topic}" for access, topic in rules]
            acl.append("")
        with open(self.acl_file, "w") as f:
            f.write("\n".join(acl))

    def _write_config(self):
        self.config_file = os.path.join(self.dir, "mosquitto.conf")
        cert = os.path.join(self.certs, "{}.pem").format
        key = os.path.join(self.certs, "{}.key").format
        lines = [
            "per_listener_settings false",
            "allow_anonymous false",
            f"password_file {self.password_file}",
            f"acl_file {self.acl_file}",
            "persistence false",
            f"log_dest file {self.log_file}",
            "log_type all",
            # Started as root, mosquitto would change to the user "mosquitto",
            # who cannot read this folder.
            f"user {pwd.getpwuid(os.geteuid()).pw_name}",
            f"listener {self.ports['plain']} 127.0.0.1",
        ]
        for name, certificate in (("tls", "server"), ("rogue", "rogue")):
            lines += [f"listener {self.ports[name]} 127.0.0.1",
                      f"cafile {self.ca_file}",
                      f"certfile {cert(certificate)}",
                      f"keyfile {key(certificate)}",
                      "tls_version tlsv1.2"]
        with open(self.config_file, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self):
        if self.running():
            return self
        self.output = open(os.path.join(self.dir, "output.log"), "ab")
        self.proc = subprocess.Popen([MOSQUITTO, "-c", self.config_file],
                                     stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
        deadline = time.monotonic() + START_TIMEOUT
        while not all(accepts(port) for port in self.ports.values()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.kill()
                raise RuntimeError("mosquitto did not start:\n" + self.log())
            time.sleep(0.05)
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        """Ends the broker as a service manager would (SIGTERM)."""
        self._end(signal.SIGTERM)

    def kill(self):
        self._end(signal.SIGKILL)

    def _end(self, signal_number):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal_number)
        try:
            self.proc.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc = None
        self.output.close()

    def log(self):
        text = ""
        for name in ("output.log", "broker.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    text += f.read()
            except FileNotFoundError:
                pass
        return text

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


def main():
    parser = argparse.ArgumentParser(description="mosquitto on 127.0.0.1 for the tests")
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--certs")
    parser.add_argument("--user", nargs=2, action="append", default=[],
                        metavar=("NAME", "PASSWORD"))
    parser.add_argument("--acl", nargs=3, action="append", default=[],
                        metavar=("NAME", "ACCESS", "TOPIC"))
    for name in LISTENERS:
        parser.add_argument(f"--{name}-port", type=int, default=0)
    args = parser.parse_args()

    users = {name: (password, []) for name, password in args.user}
    for name, access, topic in args.acl:
        if name not in users or access not in ("read", "write", "readwrite"):
            parser.error(f"--acl {name} {access}: no such user or access")
        users[name][1].append((access, topic))
    ports = {name: getattr(args, f"{name}_port") for name in LISTENERS}
    broker = MqttBroker(users, certs=args.certs,
                        ports=ports if all(ports.values()) else None)

    def on_term(signum, frame):
        broker.close()
        sys.exit(0)

    signal.signal(signal.SIGTERM, on_term)
    # A test program that crashes leaves neither this script nor its broker.
    end_with_parent()
    try:
        broker.start()
    except RuntimeError as e:
        print(e, file=sys.stderr)
        broker.close()
        sys.exit(1)
    temp = args.ports_file + ".part"
    with open(temp, "w") as f:
        json.dump(dict(broker.ports, ca=broker.ca_file, log=broker.log_file), f)
    os.replace(temp, args.ports_file)
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
