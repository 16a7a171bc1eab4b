"""HTTPS beside HTTP: the log-in over TLS, the certificate the service makes or
is given, its fingerprint everywhere it is shown, the TLS versions, a pair
that cannot be served."""
import os
import shutil
import ssl
import stat
import subprocess
import tempfile
import unittest

from nodrix_e2e import WebService, free_port

USER = "admin"
PASSWORD = "over tls ñ 7"
SALT = 4242


def openssl(*args, stdin=""):
    return subprocess.run(["openssl", *args], input=stdin, capture_output=True, text=True,
                          timeout=30)


def fingerprint_of(pem):
    """What `openssl x509 -noout -fingerprint -sha256` prints after the "="."""
    result = openssl("x509", "-noout", "-fingerprint", "-sha256", stdin=pem)
    if result.returncode != 0:
        raise AssertionError("openssl x509: " + result.stderr)
    return result.stdout.strip().split("=", 1)[1]


def served_certificate(port):
    return ssl.get_server_certificate(("127.0.0.1", port))


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key: (certificate path, key path)."""
    certificate, key = os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key")
    result = openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-days", "2", "-subj", f"/CN=127.0.0.1/O={name}",
                     "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate)
    if result.returncode != 0:
        raise AssertionError("openssl req: " + result.stderr)
    return certificate, key


def read(path):
    with open(path, encoding="ascii") as f:
        return f.read()


def https_service(add_cleanup, **files):
    """A service with HTTPS on a free port of its own and the account; files: cert, key."""
    service = WebService(add_cleanup)
    service.config_set("server.https", True)
    service.config_set("server.https.port", free_port())
    if files:
        service.config_set("server.tls.cert", files["cert"])
        service.config_set("server.tls.key", files["key"])
    service.store_account(USER, PASSWORD, SALT)
    return service


class MadeCertificateTest(unittest.TestCase):
    """One service that made its own certificate, shared by the cases."""

    @classmethod
    def setUpClass(cls):
        cls.service = https_service(cls.addClassCleanup).start()

    def logged_in(self, client):
        answer = client.login(USER, PASSWORD)
        self.assertEqual(answer.status, 302, answer)
        self.assertTrue(answer.location().endswith("dashboard.do"), answer)
        self.assertEqual(client.get("dashboard.do").status, 200)
        return client

    def test_the_start_line_names_both_addresses(self):
        line = self.service.start_line()
        self.assertIn(f"http://127.0.0.1:{self.service.port}/nodrix", line)
        self.assertIn(f"https://127.0.0.1:{self.service.https_port}/nodrix", line)

    def test_log_in_over_tls_with_secure_cookies_and_over_http_without(self):
        self.assertNotEqual(self.service.https_port, 0)
        self.assertNotEqual(self.service.https_port, self.service.port)
        for secure, client in ((True, self.service.https_client()),
                               (False, self.service.client())):
            with self.subTest(secure=secure):
                page = client.get("login.do")
                self.assertEqual(page.status, 200, page)
                self.assertIn('id="password"', page.text)
                self.logged_in(client)
                self.assertTrue(client.set_cookies)
                for cookie in client.set_cookies:
                    self.assertEqual("; Secure" in cookie, secure, cookie)

    def test_a_client_that_trusts_another_certificate_is_refused(self):
        """The trusted certificate is what makes the log-in above pass."""
        other, _ = make_certificate(tempfile.mkdtemp(dir=self.service.data), "other")
        client = self.service.https_client(tls=ssl.create_default_context(cafile=other))
        with self.assertRaises(ssl.SSLCertVerificationError):
            client.get("login.do")

    def test_the_fingerprint_is_the_same_everywhere(self):
        shown = self.service.ctl("tls", "fingerprint").stdout.strip()
        self.assertRegex(shown, r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.assertEqual(fingerprint_of(served_certificate(self.service.https_port)), shown)
        self.assertEqual(fingerprint_of(read(self.service.path("tls/server.crt"))), shown)
        data = self.logged_in(self.service.https_client()).page_data("settings")
        self.assertFalse(data["httpsFailed"], data)
        self.assertIn(shown, data["httpsStatus"])
        self.assertIn(f"port {self.service.https_port}", data["httpsStatus"])

    def test_the_key_is_private(self):
        modes = {name: stat.S_IMODE(os.stat(self.service.path(name)).st_mode)
                 for name in ("tls", "tls/server.key")}
        self.assertEqual(modes, {"tls": 0o700, "tls/server.key": 0o600})

    def test_tls_1_2_and_later_only(self):
        for version, accepted in (("-tls1_1", False), ("-tls1_2", True), ("-tls1_3", True)):
            with self.subTest(version=version):
                # SECLEVEL=0: the client itself still offers TLS 1.1.
                result = openssl("s_client", "-connect", f"127.0.0.1:{self.service.https_port}",
                                 version, "-cipher", "DEFAULT@SECLEVEL=0", "-brief")
                output = result.stdout + result.stderr
                self.assertNotIn("no protocols available", output)
                self.assertEqual(result.returncode == 0, accepted, output)
                protocol = "Protocol version: TLSv1." + version[-1]
                self.assertEqual(protocol in output, accepted, output)


class CertificateFilesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="nodrix-tls-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_a_restart_keeps_the_certificate_made(self):
        service = https_service(self.addCleanup).start()
        first = read(service.path("tls/server.crt"))
        self.assertEqual(ssl.PEM_cert_to_DER_cert(served_certificate(service.https_port)),
                         ssl.PEM_cert_to_DER_cert(first))
        service.stop()
        service.start()
        self.assertEqual(read(service.path("tls/server.crt")), first)
        self.assertEqual(ssl.PEM_cert_to_DER_cert(served_certificate(service.https_port)),
                         ssl.PEM_cert_to_DER_cert(first))

    def test_the_users_own_pair_is_served_as_it_is(self):
        certificate, key = make_certificate(self.folder, "own")
        service = https_service(self.addCleanup, cert=certificate, key=key).start()
        self.assertEqual(ssl.PEM_cert_to_DER_cert(served_certificate(service.https_port)),
                         ssl.PEM_cert_to_DER_cert(read(certificate)))
        self.assertEqual(service.ctl("tls", "fingerprint").stdout.strip(),
                         fingerprint_of(read(certificate)))
        self.assertFalse(os.path.exists(service.path("tls/server.key")))
        client = service.https_client(tls=ssl.create_default_context(cafile=certificate))
        self.assertEqual(client.login(USER, PASSWORD).status, 302)
        self.assertIn(fingerprint_of(read(certificate)),
                      client.page_data("settings")["httpsStatus"])

    def test_a_mismatched_pair_keeps_http_and_says_why(self):
        certificate, _ = make_certificate(self.folder, "first")
        _, other_key = make_certificate(self.folder, "second")
        service = https_service(self.addCleanup, cert=certificate, key=other_key)
        asked_port = service.config_get("server.https.port")
        service.start()
        self.assertEqual(service.https_port, 0)
        reason = "the key does not belong to the certificate"
        self.assertRegex(service.file("server.log"), "ERROR .* HTTPS is not served: .*" + reason)
        self.assertNotIn("https://", service.start_line())
        with self.assertRaises(ConnectionRefusedError):
            served_certificate(asked_port)
        client = service.client()
        self.assertEqual(client.get("login.do").status, 200)
        self.assertEqual(client.login(USER, PASSWORD).status, 302)
        data = client.page_data("settings")
        self.assertTrue(data["httpsFailed"], data)
        self.assertTrue(data["httpsStatus"].startswith("HTTPS could not be started: "), data)
        self.assertIn(certificate, data["httpsStatus"])
        self.assertIn(reason, data["httpsStatus"])


if __name__ == "__main__":
    unittest.main()
