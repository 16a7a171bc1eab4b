"""Checks the built Debian packages without installing them on this machine: their files,
control fields, maintainer scripts, lintian's verdict, the man pages, and the service from the
extracted package, on loopback with dry-run power, also inside the sandbox of its unit.

    python3 tests/package/check_packages.py build-deb/nodrix_*.deb build-deb/nodrix-helper_*.deb

scripts/test.sh runs it on what scripts/package.sh printed (scripts/test.sh --package-only).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from nodrix_e2e import WebClient, free_port, read_text, safe_environment, wait_until  # noqa: E402
from helper_link_test import FakeHelper, json_now  # noqa: E402

DEBS = {}  # package name -> .deb path, from the command line

# What each package holds besides the web folder (files and links; folders are not listed).
EXPECTED_FILES = {
    "nodrix": {
        "usr/sbin/nodrix",
        "usr/bin/nodrixctl",
        "lib/systemd/system/nodrix.service",
        "usr/share/man/man8/nodrix.8.gz",
        "usr/share/man/man8/nodrixctl.8.gz",
        "usr/share/bash-completion/completions/nodrixctl",
        "usr/share/doc/nodrix/copyright",
        "usr/share/doc/nodrix/changelog.gz",
    },
    "nodrix-helper": {
        "usr/bin/NodrixHelper",
        "etc/xdg/autostart/nodrix-helper.desktop",
        "usr/share/applications/nodrix.desktop",
        "usr/share/icons/hicolor/scalable/apps/nodrix.svg",
        "usr/share/man/man1/NodrixHelper.1.gz",
        "usr/share/doc/nodrix-helper/copyright",
        "usr/share/doc/nodrix-helper/changelog.gz",
    },
}
WEB = "usr/share/nodrix/web"

# The unit's settings that are not part of its sandbox.
UNIT_BASICS = {"Type", "ExecStart", "Restart", "TimeoutStopSec", "RuntimeDirectory",
               "RuntimeDirectoryMode", "StateDirectory", "StateDirectoryMode"}
# Sandbox settings sandbox.sh reproduces with mounts.
MOUNTED = {"ProtectSystem", "ProtectHome", "PrivateTmp", "PrivateDevices",
           "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs",
           "ProtectControlGroups", "UMask"}
# Capabilities systemd takes away for a setting; setpriv takes them away here.
DROPPED_CAPABILITIES = {
    "PrivateDevices": ["mknod", "sys_rawio"],
    "ProtectKernelModules": ["sys_module"],
    "ProtectKernelLogs": ["syslog"],
    "ProtectClock": ["sys_time", "wake_alarm"],
}
# Settings built on seccomp filters, which neither unshare nor setpriv can apply: why the
# service keeps working under each.
REASONED = {
    "RestrictAddressFamilies": "the service opens AF_INET and AF_INET6 sockets (web server, "
                               "peers, ping, mail), AF_UNIX (D-Bus, sd_notify) and AF_NETLINK "
                               "(sock_diag, the interface list) only",
    "RestrictNamespaces": "the service creates no namespaces",
    "RestrictRealtime": "the service asks for no real-time scheduling",
    "RestrictSUIDSGID": "the service makes no set-user-id or set-group-id files",
    "LockPersonality": "the service never calls personality()",
    "MemoryDenyWriteExecute": "nothing in the service or its libraries generates code at run time",
    "SystemCallArchitectures": "the service is a native program",
    "ProtectClock": "the service never sets the clock (its capabilities are dropped here)",
}


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=600, **options)


def deb_field(deb, field):
    return run("dpkg-deb", "--field", deb, field).stdout.strip()


def project_version():
    text = read_text(os.path.join(TOP, "CMakeLists.txt"))
    return re.search(r"project\(Nodrix VERSION ([0-9.]+)", text).group(1)


def unit_settings(path):
    """The [Service] settings of a unit as (key, value) pairs, in order."""
    settings, section = [], None
    for line in read_text(path).splitlines():
        if line.startswith("["):
            section = line
        elif section == "[Service]" and "=" in line:
            key, _, value = line.partition("=")
            settings.append((key, value))
    return settings


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="nodrix-package-check-")
        cls.root = os.path.join(cls.work, "root")
        for deb in DEBS.values():
            subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_each_package_holds_its_files(self):
        built_web = set()
        web_source = os.path.join(TOP, "web")
        for folder, subfolders, files in os.walk(web_source):
            relative = os.path.relpath(folder, web_source)
            # Test pages, and the shared parts the build puts into the pages.
            if relative.split(os.sep)[0] in ("testdata", "parts"):
                continue
            built_web |= {os.path.normpath(os.path.join(WEB, relative, f)) for f in files
                          if relative != "." or f not in ("CMakeLists.txt", "README.md")}
        built_web.add(f"{WEB}/nodrix/js/sha256.min.js")  # from libjs-jshash
        expected = {"nodrix": EXPECTED_FILES["nodrix"] | built_web,
                    "nodrix-helper": EXPECTED_FILES["nodrix-helper"]}
        for package, deb in DEBS.items():
            listing = run("dpkg-deb", "--contents", deb).stdout.splitlines()
            files = {line.split(None, 5)[5].split(" -> ")[0].removeprefix("./")
                     for line in listing if not line.startswith("d")}
            self.assertEqual(files, expected[package], package)

    def test_control_fields(self):
        version = project_version()
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        for package, deb in DEBS.items():
            self.assertEqual(deb_field(deb, "Package"), package)
            self.assertEqual(deb_field(deb, "Version"), version, f"{package}: debian/changelog")
            self.assertEqual(deb_field(deb, "Architecture"), architecture, package)
            self.assertTrue(deb_field(deb, "Description"), package)
        service = deb_field(DEBS["nodrix"], "Depends")
        for library in ("libmicrohttpd", "libssl3", "libsystemd0", "libcurl4"):
            self.assertIn(library, service)
        self.assertNotIn("libqt6", service, "a server needs no Qt")
        helper = deb_field(DEBS["nodrix-helper"], "Depends")
        self.assertIn(f"nodrix (= {version})", helper)
        self.assertIn("libqt6widgets6", helper)

    def test_every_program_prints_the_packages_version(self):
        version = deb_field(DEBS["nodrix"], "Version")
        for program in ("usr/sbin/nodrix", "usr/bin/nodrixctl", "usr/bin/NodrixHelper"):
            result = run(os.path.join(self.root, program), "--version", env=safe_environment())
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, f"{os.path.basename(program)} {version}\n")

    def test_maintainer_scripts(self):
        scripts = {}
        for package, deb in DEBS.items():
            control = os.path.join(self.work, "control", package)
            os.makedirs(os.path.dirname(control), exist_ok=True)
            subprocess.run(["dpkg-deb", "--control", deb, control], check=True)
            for name in ("preinst", "postinst", "prerm", "postrm"):
                path = os.path.join(control, name)
                if os.path.exists(path):
                    result = run("sh", "-n", path)
                    self.assertEqual(result.returncode, 0, f"{package} {name}: {result.stderr}")
                    scripts[package, name] = read_text(path)
        # Enabled and started through debhelper (deb-systemd-invoke honours policy-rc.d),
        # stopped before a removal; the data folder goes with a purge only.
        postinst = scripts["nodrix", "postinst"]
        self.assertIn("deb-systemd-helper unmask 'nodrix.service'", postinst)
        self.assertRegex(postinst, r"deb-systemd-invoke \$_dh_action 'nodrix.service'")
        self.assertIn("deb-systemd-invoke stop 'nodrix.service'", scripts["nodrix", "prerm"])
        postrm = scripts["nodrix", "postrm"]
        self.assertRegex(postrm, r'if \[ "\$1" = "purge" \]; then\n\s*rm -rf /var/lib/nodrix\n')
        self.assertFalse([name for package, name in scripts if package == "nodrix-helper"],
                         "the helper needs no maintainer scripts")

    # The package's own lines of its postinst (debhelper's, which enable and start the unit, are
    # cut off), run in a mount namespace of their own over an empty /var/lib: nothing of this
    # machine's changes.
    def test_the_first_installation_takes_the_former_data_folder_over(self):
        control = os.path.join(self.work, "takeover")
        subprocess.run(["dpkg-deb", "--control", DEBS["nodrix"], control], check=True)
        own_lines = read_text(os.path.join(control, "postinst")).split("# Automatically added by")[0]
        script = os.path.join(control, "own-postinst")
        with open(script, "w", encoding="utf-8") as file:
            file.write(own_lines)
        former, current = "/var/lib/vantiro-nodrix", "/var/lib/nodrix"
        cases = [
            # name, postinst arguments, set-up in the namespace, folder that holds the data
            ("first installation", "configure ''", "", current),
            ("an upgrade", "configure 1.0.0.0", "", former),
            ("the new folder exists", "configure ''", f"mkdir {current}", former),
            ("a service holds the lock", "configure ''",
             f"exec 9>{former}/nodrix.lock && flock --nonblock 9 || exit 1", former),
        ]
        for name, arguments, setup, holder in cases:
            shell = (f"mount -t tmpfs tmpfs /var/lib && mkdir -m 0755 {former} && "
                     f"echo data > {former}/nodrix.cfg || exit 1\n"
                     f"{setup}\n"
                     f"sh -e {script} {arguments} || exit 1\n"
                     f"for d in {former} {current}; do "
                     f"[ -f $d/nodrix.cfg ] && stat -c '%n %a' $d; done; true")
            result = run("unshare", "--mount", "--fork", "sh", "-c", shell)
            self.assertEqual(result.returncode, 0, f"{name}: {result.stderr}")
            self.assertEqual(result.stdout.split(), [holder, "700" if holder == current else "755"],
                             name)

    def test_lintian_reports_no_errors_and_no_warnings(self):
        result = run("lintian", "--fail-on", "error,warning", *DEBS.values())
        print(f"\nlintian:\n{result.stdout}{result.stderr}", file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse([line for line in result.stdout.splitlines()
                          if line[:2] in ("E:", "W:")], result.stdout)

    def test_every_man_page_renders_without_warnings(self):
        pages = []
        for folder, _, files in os.walk(os.path.join(self.root, "usr/share/man")):
            pages += [os.path.join(folder, f) for f in files]
        self.assertEqual(len(pages), 3, pages)
        for page in pages:
            env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
            result = run("man", "--warnings", "-l", page, env=env)
            self.assertEqual(result.stderr, "", page)
            for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
                            "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
                self.assertRegex(result.stdout, rf"(?m)^{section}$", f"{page}: {section}")

    def test_the_service_serves_its_dashboard_from_the_packaged_web_folder(self):
        self.check_service([])

    def test_the_service_works_inside_the_sandbox_of_its_unit(self):
        unit = os.path.join(self.root, "lib/systemd/system/nodrix.service")
        settings = unit_settings(unit)
        sandbox = [(k, v) for k, v in settings if k not in UNIT_BASICS]
        unknown = [k for k, _ in sandbox if k not in MOUNTED | REASONED.keys() | {"NoNewPrivileges"}
                   | DROPPED_CAPABILITIES.keys()]
        self.assertFalse(unknown, "a sandbox setting neither reproduced here nor reasoned")
        self.assertIn(("NoNewPrivileges", "yes"), sandbox)
        # The folders systemd makes writable for it: the stand-ins below are writable too.
        self.assertIn(("StateDirectory", "nodrix"), settings)
        self.assertIn(("RuntimeDirectory", "nodrix"), settings)
        self.assertIn(("ExecStart", '"/usr/sbin/nodrix"'), settings, "no options: the defaults")
        mounted = [f"{k}={v}" for k, v in sandbox if k in MOUNTED]
        dropped = [capability for k, _ in sandbox for capability in DROPPED_CAPABILITIES.get(k, [])]
        print("\nsandbox: reproduced " + ", ".join(mounted + ["NoNewPrivileges=yes"]) +
              "; capabilities dropped: " + ", ".join(dropped) + "; reasoned: " +
              "; ".join(f"{k} ({REASONED[k]})" for k, _ in sandbox if k in REASONED),
              file=sys.stderr)
        wrapper = ["unshare", "--mount", "--propagation", "private",
                   os.path.join(TOP, "tests/package/sandbox.sh"), "--keep", self.root,
                   "{writable}", *mounted, "--",
                   "setpriv", "--no-new-privs",
                   "--bounding-set", ",".join("-" + c for c in dropped)]
        self.check_service(wrapper)

    def check_features(self, web, port, work):
        """What a sandbox could take from the service: the process list (a process condition
        that holds asks before it is saved) and the socket table that tells the helpers' users
        apart (a helper's report is taken, not refused)."""
        probe = os.path.join(work, "nodrixprobe")
        shutil.copy("/bin/sleep", probe)
        sleeper = subprocess.Popen([probe, "120"])
        self.addCleanup(lambda: sleeper.kill() or sleeper.wait())

        def save(process):
            return web.post("/nodrix/saveSwitch.do", {
                "id": "-1", "name": f"while {process}", "action": "reboot", "paused": "false",
                "time": "always", "condition": "process", "process": process,
                "processRunning": "true"}).json()

        self.assertEqual(save("nodrixprobe").get("fail"), "firesNow", "a running process is seen")
        self.assertEqual(save("nodrix-no-such-process").get("ok"), True)
        helper = FakeHelper(port, "root")
        self.assertEqual(helper.send("helper.started", {"uid": "root", "t": json_now()}), 202)

    def check_service(self, wrapper):
        """Starts the extracted service (under wrapper), asks for its dashboard and stops it."""
        work = tempfile.mkdtemp(prefix="service-", dir=self.work)
        data, runtime = os.path.join(work, "data"), os.path.join(work, "run")
        os.mkdir(runtime)
        port = free_port()
        nodrixctl = os.path.join(self.root, "usr/bin/nodrixctl")
        result = run(nodrixctl, "--data-dir", data, "config", "set", "server.port", str(port))
        self.assertEqual(result.returncode, 0, result.stderr)
        # A file only the packaged web folder has.
        marker = os.path.join(self.root, WEB, "nodrix/css/package-check.css")
        with open(marker, "w", encoding="utf-8") as f:
            f.write(f"/* {work} */\n")
        self.addCleanup(os.remove, marker)

        env = safe_environment()
        env["RUNTIME_DIRECTORY"] = runtime
        prefix = []
        for word in wrapper:
            prefix += ["--writable", data, "--writable", runtime] if word == "{writable}" else [word]
        command = [*prefix, os.path.join(self.root, "usr/sbin/nodrix"), "--power=dry-run",
                   "--data-dir", data]
        out, err = os.path.join(work, "stdout"), os.path.join(work, "stderr")
        with open(out, "w") as stdout, open(err, "w") as stderr:
            proc = subprocess.Popen(command, stdout=stdout, stderr=stderr, env=env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        running = wait_until(lambda: "nodrix is running" in read_text(out) or
                             proc.poll() is not None, timeout=60)
        self.assertTrue(running and proc.poll() is None, read_text(out) + read_text(err))
        self.assertIn(f"web interface http://127.0.0.1:{port}/nodrix", read_text(out))
        self.assertEqual(read_text(os.path.join(runtime, "port")), f"{port}\n")

        web = WebClient(port)
        dashboard = web.get("/nodrix/dashboard.do")
        self.assertEqual(dashboard.status, 200, dashboard)
        self.assertIn('id="dryrun-band"', dashboard.text)
        self.assertEqual(web.get("/nodrix/css/package-check.css").text, read_text(marker))
        self.assertTrue(os.path.exists(os.path.join(data, "nodrix.cfg")))
        self.check_features(web, port, work)

        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=60), 0, read_text(err))
        self.assertFalse(os.path.exists(os.path.join(runtime, "port")), "removed at stop")


def main():
    for deb in sys.argv[1:]:
        DEBS[deb_field(deb, "Package")] = deb
    if set(DEBS) != set(EXPECTED_FILES):
        sys.exit(f"usage: {sys.argv[0]} NODRIX.deb NODRIX-HELPER.deb (got {sys.argv[1:]})")
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
