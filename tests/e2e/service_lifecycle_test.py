"""The service starts, logs its start-up and ends cleanly on a stop signal."""
import json
import os
import shutil
import signal
import stat
import tempfile
import unittest

from nodrix_e2e import (NODRIX, SERVER_TO_FILE, SERVER_TO_FILE_AND_CONSOLE,
                        SWITCH_AND_SERVER_TO_FILES, read_text, run_nodrix_command, run_nodrixctl,
                        start_nodrix, wait_until, write_log_properties)


def messages(log_text):
    """The message part of each log line ("LEVEL stamp [thread] message")."""
    return [line.split("] ", 1)[1] for line in log_text.splitlines() if "] " in line]


class ServiceLifecycleTest(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="nodrix-e2e-")
        self.addCleanup(shutil.rmtree, self.data, True)
        self.server_log = os.path.join(self.data, "server.log")

    def start(self):
        proc = start_nodrix(self.data)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        started = wait_until(lambda: "Service started." in read_text(self.server_log))
        self.assertTrue(started, "no 'Service started.' in server.log:\n" + read_text(self.server_log))
        return proc

    def stop(self, proc, sig):
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=30)
        return proc.returncode, err

    def test_start_and_sigterm(self):
        write_log_properties(self.data, SERVER_TO_FILE_AND_CONSOLE)
        code, err = self.stop(self.start(), signal.SIGTERM)
        self.assertEqual(code, 0)
        logged = messages(read_text(self.server_log))
        wanted = ["Init service", "Starting service...", "Service started.", "End service"]
        self.assertEqual([m for m in logged if m in wanted], wanted)
        # The console appender writes the same lines to standard error.
        self.assertIn("] Service started.", err)
        self.assertEqual([m for m in messages(err) if m in wanted], wanted)
        # Files of the service are private to it.
        self.assertEqual(stat.S_IMODE(os.stat(self.server_log).st_mode), 0o600)

    def test_start_and_stop_are_normal_events(self):
        write_log_properties(self.data, SERVER_TO_FILE)
        code, _ = self.stop(self.start(), signal.SIGTERM)
        self.assertEqual(code, 0)
        events = [json.loads(line) for line in
                  read_text(os.path.join(self.data, "event.log")).splitlines() if line]
        self.assertEqual([(e["id"], e["sv"]) for e in events],
                         [("log-event.started", 0), ("log-event.stopped", 0)])

    def test_sigint_also_stops_cleanly(self):
        write_log_properties(self.data, SERVER_TO_FILE_AND_CONSOLE)
        code, _ = self.stop(self.start(), signal.SIGINT)
        self.assertEqual(code, 0)
        self.assertIn("End service", messages(read_text(self.server_log)))

    def test_new_data_folder_is_created_private(self):
        folder = os.path.join(self.data, "new", "nested")
        proc = start_nodrix(folder)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertTrue(wait_until(lambda: os.path.isdir(folder)))
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)

    def test_log_properties_written_while_running_apply(self):
        proc = start_nodrix(self.data)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # The event log is opened after logging is set up.
        self.assertTrue(wait_until(lambda: "log-event.started" in read_text(
            os.path.join(self.data, "event.log"))))
        self.assertFalse(os.path.exists(self.server_log))
        write_log_properties(self.data, SERVER_TO_FILE)
        self.assertTrue(wait_until(lambda: os.path.exists(self.server_log), timeout=10),
                        os.listdir(self.data))
        # A change applies too: a second logger gets a file of its own.
        switch_log = os.path.join(self.data, "switch.log")
        write_log_properties(self.data, SWITCH_AND_SERVER_TO_FILES)
        self.assertTrue(wait_until(lambda: os.path.exists(switch_log), timeout=10),
                        os.listdir(self.data))
        code, _ = self.stop(proc, signal.SIGTERM)
        self.assertEqual(code, 0)
        self.assertIn("End service", messages(read_text(self.server_log)))

    def test_bad_log_properties_never_stops_the_service(self):
        write_log_properties(self.data, (
            "log.logger.server=LOUD, serverfile, ghost, locked\n"
            "log.logger.=INFO, serverfile\n"
            "log.appender.serverfile=file\n"
            "log.appender.serverfile.file=server.log\n"
            "log.appender.locked=file\n"
            "log.appender.locked.file=/proc/nodrix-e2e/server.log\n"))
        code, err = self.stop(self.start(), signal.SIGTERM)
        self.assertEqual(code, 0)
        log = read_text(self.server_log)
        self.assertIn('unknown level "LOUD" for logger "server"', log)
        self.assertIn('names appender "ghost", which is not defined', log)
        self.assertIn('cannot open log file "/proc/nodrix-e2e/server.log"', log)
        # No logger to report it through: standard error.
        self.assertIn('entry "log.logger." names no logger; it is skipped', err)

    def test_failed_start_is_logged_and_ends_the_program(self):
        write_log_properties(self.data, SERVER_TO_FILE_AND_CONSOLE)
        proc = start_nodrix(self.data, "--key-file", os.path.join(self.data, "missing.key"))
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        logged = messages(read_text(self.server_log))
        unable = [m for m in logged if m.startswith("Unable to start service: EFOpenError - ")]
        self.assertEqual(len(unable), 1, logged)
        self.assertIn("missing.key", unable[0])
        self.assertIn("Shutting down...", logged)
        self.assertNotIn("Service started.", logged)
        self.assertEqual(logged[-1], "End service")

    def test_failed_start_without_logging_says_why_on_stderr(self):
        proc = start_nodrix(self.data, "--key-file", os.path.join(self.data, "missing.key"))
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertRegex(err, r"nodrix: Unable to start service: EFOpenError - .*missing\.key")

    def test_a_second_service_on_the_same_folder_does_not_start(self):
        write_log_properties(self.data, SERVER_TO_FILE_AND_CONSOLE)
        first = self.start()
        second = start_nodrix(self.data)
        _, err = second.communicate(timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertIn("is in use by another nodrix", err)
        code, _ = self.stop(first, signal.SIGTERM)
        self.assertEqual(code, 0)

    def test_bad_command_line_exits_with_2(self):
        result = run_nodrix_command("--power=off")
        self.assertEqual(result.returncode, 2)
        self.assertIn('unknown power mode "off"', result.stderr)

    def test_an_option_is_never_taken_for_the_data_folder(self):
        cases = [
            (["/PATH", "--power=dry-run"], '/PATH needs a value before "--power=dry-run"'),
            (["--data-dir", "--power=dry-run"], '--data-dir needs a value before "--power=dry-run"'),
            (["--power=dry-run", "--data-dir"], "--data-dir needs a value"),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                # Run where a folder named after the option would appear.
                result = run_nodrix_command(*args, cwd=self.data)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(error, result.stderr)
                self.assertIn("Usage:", result.stderr)
                self.assertEqual(os.listdir(self.data), [])

    def test_a_data_folder_it_may_not_use_is_not_in_use(self):
        os.chmod(self.data, 0o500)
        self.addCleanup(os.chmod, self.data, 0o700)
        # Root may write anywhere: the service then runs as nobody.
        as_nobody = (lambda: (os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
        proc = start_nodrix(self.data, preexec_fn=as_nobody)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(f"cannot use the data folder {self.data}/", err)
        self.assertIn("Permission denied", err)
        self.assertNotIn("in use by another nodrix", err)

    def test_without_log_properties_warnings_reach_standard_error(self):
        # A nodrix.cfg the service cannot read (another key, damage).
        with open(os.path.join(self.data, "nodrix.cfg"), "w", encoding="utf-8") as f:
            f.write('{"broken": ')
        proc = start_nodrix(self.data)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        kept_aside = lambda: any(name.startswith("nodrix.cfg.unreadable-")
                                 for name in os.listdir(self.data))
        self.assertTrue(wait_until(kept_aside))
        code, err = self.stop(proc, signal.SIGTERM)
        self.assertEqual(code, 0)
        warnings = [line for line in err.splitlines() if line.startswith("WARN ")]
        self.assertTrue(any("] Could not load configuartion: JSONException: " in line
                            for line in warnings), err)
        self.assertTrue(any("] The unreadable configuration was kept as " in line
                            for line in warnings), err)
        # Only warnings and worse: no start-up chatter.
        self.assertNotIn("Service started.", err)

    def test_a_configuration_under_another_key_is_a_wrong_key_or_damage(self):
        key = os.path.join(self.data, "earlier.key")
        with open(key, "w", encoding="utf-8") as f:
            f.write("the pass phrase of an earlier installation")
        run_nodrixctl("--data-dir", self.data, "--key-file", key, "config", "set",
                      "language.code", "2")
        write_log_properties(self.data, SERVER_TO_FILE_AND_CONSOLE)
        code, err = self.stop(self.start(), signal.SIGTERM)
        self.assertEqual(code, 0)
        path = os.path.join(self.data, "nodrix.cfg")
        reason = (f'Could not load configuartion: EFileError: "{path}" cannot be decrypted: '
                  "wrong key or damaged file")
        self.assertIn(reason, messages(read_text(self.server_log)))
        self.assertIn(reason, messages(err))
        self.assertNotIn("Parse exception", read_text(self.server_log))

    def test_install_and_uninstall_a_unit(self):
        units = os.path.join(self.data, "units")
        os.mkdir(units)
        result = run_nodrix_command("install", "--unit-dir", units, "--data-dir", self.data,
                                    "--power=dry-run")
        self.assertEqual(result.returncode, 0, result.stderr)
        unit = read_text(os.path.join(units, "nodrix.service"))
        self.assertIn("Type=notify", unit)
        # Above the service's own stop budget of 20 s.
        self.assertIn("TimeoutStopSec=30\n", unit)
        # The port file's folder under /run, open to the users' helpers.
        self.assertIn("RuntimeDirectory=nodrix\nRuntimeDirectoryMode=0755\n", unit)
        self.assertIn(f'"--data-dir" "{self.data}/" "--power=dry-run"', unit)
        # The tray helper of the same build starts in every desktop session.
        helper = os.path.realpath(os.path.join(os.path.dirname(NODRIX), "..", "helper",
                                               "NodrixHelper"))
        entry = read_text(os.path.join(units, "nodrix-helper.desktop"))
        self.assertIn(f'\nExec="{helper}"\n', entry)
        result = run_nodrix_command("uninstall", "--unit-dir", units)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(units, "nodrix.service")))
        self.assertFalse(os.path.exists(os.path.join(units, "nodrix-helper.desktop")))

    def test_an_installed_unit_names_the_data_folder_absolutely(self):
        # systemd starts the service in "/", where a relative folder means another one.
        result = run_nodrix_command("install", "--unit-dir", ".", "--data-dir", "relative",
                                    cwd=self.data)
        self.assertEqual(result.returncode, 0, result.stderr)
        unit = read_text(os.path.join(self.data, "nodrix.service"))
        self.assertIn(f'"--data-dir" "{self.data}/relative/"', unit)


if __name__ == "__main__":
    unittest.main()
