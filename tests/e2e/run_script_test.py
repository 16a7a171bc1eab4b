"""scripts/run.sh from a fresh clone, as a new user runs it: it asks only for the
packages that building and running need, builds the service, nodrixctl and the
tray helper without the tests and without the network, and runs the service in
dry-run.

apt-get and dpkg-query are stand-ins on the PATH: every package counts as
missing, and what the script asks to install is written down, never installed
nor removed."""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from nodrix_e2e import read_text, safe_environment, wait_until

TOP = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                     cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()

FAKE_TOOLS = {
    # Nothing counts as installed.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": '#!/bin/sh\necho "$@" >> "$NODRIX_APT_RECORD"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
}


def package_list(*options):
    listed = subprocess.run([os.path.join(TOP, "scripts/install-deps.sh"), "--list", *options],
                            capture_output=True, text=True, check=True).stdout
    return set(listed.split())


@unittest.skipUnless(TOP and os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip"),
                     "needs a git checkout, root, unshare(1) and ip(8)")
class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="nodrix-run-script-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.clone = os.path.join(self.work, "clone")
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", TOP, self.clone], check=True)
        self.tools = os.path.join(self.work, "tools")
        os.mkdir(self.tools)
        for name, text in FAKE_TOOLS.items():
            path = os.path.join(self.tools, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.record = os.path.join(self.work, "apt-get.log")

    def test_a_fresh_clone_runs_with_the_run_time_packages_only(self):
        env = safe_environment()
        env["PATH"] = self.tools + os.pathsep + env["PATH"]
        env["NODRIX_APT_RECORD"] = self.record
        env.pop("NODRIX_POWER")  # run.sh chooses dry-run itself
        data = os.path.join(self.work, "data")
        output = os.path.join(self.work, "run.out")
        # A network namespace of its own with only loopback: the build must not need the network.
        command = ["unshare", "--net", "sh", "-c",
                   'ip link set lo up && exec scripts/run.sh --data-dir "$0"', data]
        with open(output, "w", encoding="utf-8") as out:
            proc = subprocess.Popen(command, cwd=self.clone, env=env, stdout=out,
                                    stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        running = wait_until(lambda: "nodrix is running" in read_text(output) or proc.poll() is not None,
                             timeout=1500, interval=1)
        self.assertTrue(running and proc.poll() is None, read_text(output)[-4000:])
        self.assertIn("power actions dry-run", read_text(output))
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=60), 0, read_text(output)[-2000:])

        asked = read_text(self.record).splitlines()
        installs = [line.split() for line in asked if line.startswith("install")]
        self.assertEqual(len(installs), 1, asked)
        requested = {word for word in installs[0] if not word.startswith("-")} - {"install"}
        run_packages = package_list("--run")
        self.assertEqual(requested, run_packages)
        self.assertFalse(requested & (package_list() - run_packages), "test tools asked for")

        build = os.path.join(self.clone, "build")
        for program in ("service/nodrix", "tools/nodrixctl/nodrixctl", "helper/NodrixHelper",
                        "web/nodrix/js/sha256.min.js"):
            self.assertTrue(os.path.exists(os.path.join(build, program)), program)
        self.assertFalse(os.path.exists(os.path.join(build, "webapp/webapp_test")),
                         "tests built without their packages")



if __name__ == "__main__":
    unittest.main()
