"""nodrixctl on the data folder of a running service, and on one it cannot open."""
import os
import shutil
import signal
import socket
import stat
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


class NodrixCtlPreparesAFolderTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="nodrix-e2e-")
        self.addCleanup(shutil.rmtree, self.top, True)

    def test_a_folder_prepared_before_the_first_start_is_the_services(self):
        """A port that is no number would leave the next start without a web interface:
        refused; then the folder nodrixctl made is the one the service starts on."""
        data = os.path.join(self.top, "new", "data")
        for key, value, reason in (("server.port", '"abc"', "a whole number from 1 to 65535"),
                                   ("settings.hibernate", "true", "is no key the service reads")):
            refused = nodrixctl("--data-dir", data, "config", "set", key, value)
            self.assertEqual(refused.returncode, 2, refused.stdout)
            self.assertIn(reason, refused.stderr)
        self.assertFalse(os.path.exists(data), "a refused value makes nothing")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        done = nodrixctl("--data-dir", data, "config", "set", "server.port", str(port))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o700)

        proc = start_nodrix(data)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertTrue(wait_until(lambda: nodrixctl("--data-dir", data, "config", "get",
                                                     "web.server.start.port").stdout.strip()
                                   == str(port), timeout=30))
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 0)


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
