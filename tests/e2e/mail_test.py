"""E-mail from the running service to a local SMTP server (Debian's aiosmtpd on 127.0.0.1):
the notice of a firing switch, its wait in the queue while the server is down (also across a
restart), and the settings page's test e-mail."""
import datetime
import email
import email.policy
import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from nodrix_e2e import SERVER_TO_FILE, WebService, free_port, read_text, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SMTP_SERVER = os.path.join(HERE, "..", "support", "testdata", "local_smtp_server.py")
# Debian's python packages are seen by the system interpreter only.
SYSTEM_PYTHON = "/usr/bin/python3"

LOGS = SERVER_TO_FILE + (
    "log.logger.email=DEBUG, mailfile\n"
    "log.appender.mailfile=file\n"
    "log.appender.mailfile.file=email.log\n"
)


class LocalSmtp:
    """aiosmtpd on 127.0.0.1, ended by pid; what it receives lands in a folder of its own."""

    def __init__(self, add_cleanup, port=0, reject=()):
        self.dir = tempfile.mkdtemp(prefix="nodrix-smtp-")
        add_cleanup(shutil.rmtree, self.dir, True)
        os.mkdir(os.path.join(self.dir, "out"))
        port_file = os.path.join(self.dir, "port")
        args = [SYSTEM_PYTHON, SMTP_SERVER, "--outdir", os.path.join(self.dir, "out"),
                "--port-file", port_file, "--port", str(port)]
        for address in reject:
            args += ["--reject", address]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        add_cleanup(self.stop)
        if not wait_until(lambda: os.path.exists(port_file), timeout=30):
            raise AssertionError("the local SMTP server did not start")
        self.port = int(read_text(port_file))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)

    def messages(self):
        found = []
        for n in range(1, 1000):
            path = os.path.join(self.dir, "out", f"{n}.eml")
            if not os.path.exists(path):
                break
            with open(path, "rb") as f:
                found.append(email.message_from_bytes(f.read(), policy=email.policy.default))
        return found


def time_switch(name, seconds_from_now):
    due = datetime.datetime.now() + datetime.timedelta(seconds=seconds_from_now)
    return {"id": 1, "name": name, "action": 1, "paused": False, "version": 0, "sync": False,
            "period": {"period": 0, "startDate": "", "endDate": "", "days": ""},
            "cond": {"condition": 1, "hour": due.strftime("%H:%M:%S")}}


class MailTest(unittest.TestCase):
    def service_with_smtp(self, port, language=1):
        service = WebService(self.addCleanup, LOGS)
        service.settings({"email.notifications.enabled": True, "smtp.server": "127.0.0.1",
                          "smtp.serverport": port, "smtp.ssl": False,
                          "smtp.from": "nodrix@example.org", "email.send.to": "admin@example.org",
                          "language.autodetected": language})
        return service

    def queue_files(self, service):
        return glob.glob(os.path.join(service.data, "queue", "*.eml"))

    def test_a_firing_switch_sends_its_notice(self):
        smtp = LocalSmtp(self.addCleanup)
        service = self.service_with_smtp(smtp.port, language=2)
        service.store_switches([time_switch("Apagado nocturno", 6)])
        service.start()
        self.assertTrue(wait_until(lambda: smtp.messages(), timeout=60), service.file("email.log"))
        notice = smtp.messages()[0]
        self.assertEqual(notice["Subject"], "Nodrix activado - Apagado nocturno")
        self.assertEqual(notice["To"], "admin@example.org")
        body = notice.get_content()
        self.assertIn("Nombre: Apagado nocturno", body)
        self.assertIn("Acción: Apagado", body)
        self.assertIn("Vantiro Nodrix,", body)
        self.assertEqual([a["action"] for a in service.power_actions()], ["poweroff"])
        self.assertEqual(self.queue_files(service), [])
        service.stop()

    def test_the_notice_waits_in_the_queue_until_the_server_is_up_across_a_restart(self):
        port = free_port()
        service = self.service_with_smtp(port)
        service.store_switches([time_switch("Evening shutdown", 6)])
        service.start()
        self.assertTrue(wait_until(lambda: self.queue_files(service), timeout=60),
                        service.file("email.log"))
        service.stop()
        [queued] = self.queue_files(service)
        self.assertRegex(os.path.basename(queued), r"^[0-9a-f]{32}\.eml$")
        with open(queued, "rb") as f:
            raw = f.read()
        self.assertNotIn(b"Evening shutdown", raw, "the queue file is stored encrypted")
        stored = json.loads(service.ctl("decrypt", queued).stdout)
        self.assertEqual(stored["subject"], "Nodrix Activated - Evening shutdown")
        self.assertEqual(list(stored)[:2], ["id", "from"])

        smtp = LocalSmtp(self.addCleanup, port=port)
        service.start()
        self.assertTrue(wait_until(lambda: smtp.messages(), timeout=60), service.file("email.log"))
        self.assertEqual(smtp.messages()[0]["Subject"], "Nodrix Activated - Evening shutdown")
        self.assertTrue(wait_until(lambda: not self.queue_files(service), timeout=15))
        self.assertEqual(len(smtp.messages()), 1)
        service.stop()

    def test_the_test_mail_answers_ok_or_the_reason(self):
        smtp = LocalSmtp(self.addCleanup, reject=("nobody@example.org",))
        closed = LocalSmtp(self.addCleanup)
        closed.stop()
        service = WebService(self.addCleanup, LOGS)
        service.settings({})
        service.start()
        client = service.client()
        form = {"smtpServer": "127.0.0.1", "smtpPort": str(smtp.port), "smtpUser": "",
                "smtpPwd": "", "smtpSsl": "false", "smtpFrom": "nodrix@example.org",
                "smtpTo": "admin@example.org"}
        cases = (
            ("sent", {}, True, "Test email sent! Remember to save your changes!"),
            ("server down", {"smtpPort": str(closed.port)}, False,
             "Unable to connect to email server: "),
            ("recipient refused", {"smtpTo": "nobody@example.org"}, False,
             "Unable to send email: Mailbox unknown (5.1.1)"),
            ("header injection", {"smtpTo": "admin@example.org\r\nBcc: victim@example.org"},
             False, "Unable to send email: line breaks are not allowed"),
        )
        for name, change, ok, message in cases:
            with self.subTest(name):
                answer = client.post("testNotification.do", {**form, **change})
                self.assertEqual(answer.status, 200, answer)
                self.assertEqual(answer.json()["ok"], ok, answer.json())
                self.assertTrue(answer.json()["msg"].startswith(message), answer.json())
        [sent] = smtp.messages()
        self.assertEqual(sent["Subject"], "Vantiro Nodrix - Test Email")
        self.assertIn("This is just a test.", sent.get_content())
        # The form's values are not saved.
        self.assertEqual(service.config_get("nodrix.settings").get("smtp.server", ""), "")
        service.stop()


if __name__ == "__main__":
    unittest.main()
