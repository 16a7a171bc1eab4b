"""nodrixctl on the data folder of a running service, and on one it cannot open."""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from nodrix_e2e import (NODRIXCTL, SERVER_TO_FILE_AND_CONSOLE, read_text, start_nodrix,
                        wait_until, write_log_properties)


def nodrixctl(*args, stdin="", as_user=()):
    return subprocess.run([*as_user, os.path.abspath(NODRIXCTL), *args], input=stdin,
                          capture_output=True, text=True, timeout=30)


class NodrixCtlOnARunningServiceTest(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="nodrix-e2e-")
        self.addCleanup(shutil.rmtree, self.data, True)

    def test_reads_the_log_and_refuses_to_write_while_the_service_runs(self):
        write_log_properties(self.data, SERVER_TO_FILE_AND_CONSOLE)
        proc = start_nodrix(self.data)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        server_log = os.path.join(self.data, "server.log")
        self.assertTrue(wait_until(lambda: "Service started." in read_text(server_log)))

        for lang, text in (("en", "Nodrix has been started"), ("es", "Nodrix ha sido iniciado")):
            result = nodrixctl("--data-dir", self.data, "log", "--lang", lang)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(text, result.stdout)
        refused = nodrixctl("--data-dir", self.data, "set-password", "admin", stdin="secret\n")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("the service is running on", refused.stderr)

        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=30)
        done = nodrixctl("--data-dir", self.data, "set-password", "admin", stdin="secret\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("secret", done.stdout + done.stderr)


class NodrixCtlOnAFolderItCannotOpenTest(unittest.TestCase):
    def test_permission_denied_is_exit_two_with_the_reason(self):
        data = tempfile.mkdtemp(prefix="nodrix-e2e-")
        self.addCleanup(shutil.rmtree, data, True)
        if os.geteuid() == 0:
            # Root opens any folder: ask as an unprivileged user instead.
            as_user = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")
        else:
            as_user = ()
            os.chmod(data, 0)
            self.addCleanup(os.chmod, data, 0o700)
        for args in (("config", "list"), ("config", "set", "server.port", "1"), ("log",),
                     ("set-password", "admin")):
            result = nodrixctl("--data-dir", data, *args, stdin="secret\n", as_user=as_user)
            self.assertEqual(result.returncode, 2, f"{args}: {result.stderr}")
            self.assertIn("cannot open the data folder", result.stderr)
            self.assertIn("Permission denied", result.stderr)


if __name__ == "__main__":
    unittest.main()
