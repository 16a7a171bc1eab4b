"""NodrixHelper as a user meets it: a virtual X display with a tray, the
helper talking to a stand-in for the service's end of the link on 127.0.0.1,
xdotool as the user's hands and screenshots of what the user would see.
"""
import datetime
import json
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from helper_link import FakeService
from nodrix_e2e import SWITCH_AND_SERVER_TO_FILES, WebService, wait_until

HELPER = os.environ.get("NODRIX_HELPER_BIN", "build/helper/NodrixHelper")
SCREENGRAB = os.environ.get("NODRIX_SCREENGRAB_BIN", "build/helper/helper_screengrab")
SCREENSHOTS = os.environ.get(
    "NODRIX_SCREENSHOT_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "screenshots"))
USER = pwd.getpwuid(os.getuid()).pw_name
SCREEN_WIDTH = 1920
# The countdown window: at the top centre of the screen, 351 pixels wide;
# inside it the line with the switch's name and the Cancel button.
COUNTDOWN_LEFT = (SCREEN_WIDTH - 351) // 2
NAME_LINE = (50, 30, 287, 20)
BUTTON = (212, 84, 121, 25)


def button_centre(x, y):
    """Where the user clicks Cancel in a countdown window at (x, y)."""
    return x + BUTTON[0] + BUTTON[2] // 2, y + BUTTON[1] + BUTTON[3] // 2


def overlap(a, b):
    """Whether two (x, y, width, height) areas share a pixel."""
    return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and
            a[1] < b[1] + b[3] and b[1] < a[1] + a[3])

LOG_PROPERTIES = (
    "log.logger.helper=DEBUG, file\n"
    "log.appender.file=file\n"
    "log.appender.file.file=helper.log\n"
)


class HelperDesktop:
    """One virtual display (with or without a tray), one stand-in service and
    a home folder of the test's own; everything ends with the test."""

    def __init__(self, test, tray=True, stand_in=True, tray_place=("bottom", "left")):
        """stand_in: the helpers talk to a stand-in service (else to a real one, found
        through the runtime folder given to start_helper). tray_place: the tray host's
        edge and end of it."""
        self.home = tempfile.mkdtemp(prefix="nodrix-helper-e2e-")
        test.addCleanup(shutil.rmtree, self.home, True)
        self.config = os.path.join(self.home, "config", "nodrix")
        os.makedirs(self.config)
        with open(os.path.join(self.config, "log.properties"), "w", encoding="utf-8") as f:
            f.write(LOG_PROPERTIES)
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700)
        self.service = FakeService() if stand_in else None
        if self.service:
            test.addCleanup(self.service.close)
        self.display = self._start_xvfb(test)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=runtime, LC_ALL="", LANG="en_US.UTF-8",
                        # No desktop bus: the idle time comes from the X server.
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/nodrix-e2e-session-bus",
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/nodrix-e2e-system-bus")
        self.env.pop("QT_QPA_PLATFORM", None)
        self.test = test
        self.tray_place = tray_place
        if tray:
            self.start_tray()

    def start_tray(self):
        # Now and then a fresh display refuses the tray host's first
        # connection: another try, and what the X server said if all fail.
        for _ in range(3):
            edge, align = self.tray_place
            # Only as wide as its icons, so that the tray is in the corner.
            tray_host = self._spawn(["trayer", "--edge", edge, "--align", align,
                                     "--widthtype", "request"])
            # The tray host owns the tray selection once it has its window.
            if wait_until(lambda: tray_host.poll() is not None or
                          self.xdotool("search", "--class", "trayer").returncode == 0):
                if tray_host.poll() is None:
                    return
        with open(os.path.join(self.home, "xvfb.log"), encoding="utf-8") as log:
            raise AssertionError(f"the tray host did not come up: {tray_host.poll()} "
                                 f"{tray_host.stderr.read()}\nXvfb: {self.xvfb.poll()} "
                                 f"{log.read()}")

    def helper_windows(self):
        """The visible windows of the helper (tray icon, countdown window)."""
        found = self.xdotool("search", "--onlyvisible", "--class", "NodrixHelper")
        return found.stdout.split()

    def tray_icon(self):
        """(x, y, width, height) of the helper's icon in the tray, or None."""
        tray_hosts = self.xdotool("search", "--onlyvisible", "--class", "trayer").stdout.split()
        if not tray_hosts:
            return None
        tray = self.geometry(tray_hosts[0])
        for window in self.helper_windows():
            place = self.geometry(window)
            if tray and place and overlap(place, tray) and place[2] < 100:
                return place
        return None

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen, or None."""
        geometry = self.xdotool("getwindowgeometry", window).stdout
        position = re.search(r"Position: (\d+),(\d+)", geometry)
        size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        if not position or not size:
            return None
        return tuple(int(v) for v in (*position.groups(), *size.groups()))

    def _start_xvfb(self, test):
        # A display number of its own, far from the usual :0 and from other
        # tests that run at the same time; another one when it is taken.
        for number in random.sample(range(200, 30000), 5):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            read_end, write_end = os.pipe()
            with open(os.path.join(self.home, "xvfb.log"), "w", encoding="utf-8") as log:
                xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end),
                                         "-screen", "0", f"{SCREEN_WIDTH}x1080x24",
                                         "-nolisten", "tcp"],
                                        pass_fds=[write_end], stderr=log)
            os.close(write_end)
            self.xvfb = xvfb
            test.addCleanup(self._end, xvfb)
            with os.fdopen(read_end) as pipe:
                ready = pipe.readline().strip()  # empty when the server ended
            if ready == str(number):
                return f":{number}"
        raise AssertionError("Xvfb did not start")

    def _spawn(self, args, env=None):
        proc = subprocess.Popen(args, env=env or self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        self.test.addCleanup(self._end, proc)
        return proc

    @staticmethod
    def _end(proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()

    def assert_true(self, predicate, message, timeout=15.0):
        if not wait_until(predicate, timeout=timeout):
            raise AssertionError(message + "\n--- helper log ---\n" + self.log())

    def start_helper(self, *args, language="en_US.UTF-8", program=HELPER):
        env = dict(self.env, LANG=language)
        # "/open" counts only as the first argument.
        port = ["--port", str(self.service.port)] if self.service else []
        return self._spawn([program, *args, *port], env=env)

    def log(self):
        try:
            with open(os.path.join(self.config, "helper.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=30)

    def window(self, title):
        """(x, y, width, height) of the visible window with that exact title, or None."""
        # xdotool's pattern does not match letters beyond ASCII: search by the
        # ASCII start of the title, then compare the whole name.
        prefix = re.match(r"[ -~]*", title).group(0)
        found = self.xdotool("search", "--onlyvisible", "--name", "^" + prefix)
        windows = [w for w in found.stdout.split()
                   if self.xdotool("getwindowname", w).stdout.rstrip("\n") == title]
        return self.geometry(windows[0]) if windows else None

    def assert_window(self, title, timeout=15.0):
        """The window's place once it is visible."""
        self.assert_true(lambda: self.window(title) is not None, f"no window {title!r}", timeout)
        return self.window(title)

    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def screenshot(self, name, area=None):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name)
        region = [str(v) for v in area] if area else []
        result = subprocess.run([SCREENGRAB, path, *region], env=self.env, capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"screenshot {name} failed: {result.stderr}")
        return path

    def text_pixels(self, area):
        """How many pixels of an area are dark enough to be letters."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "area.ppm")
            result = subprocess.run([SCREENGRAB, path, *(str(v) for v in area)], env=self.env,
                                    capture_output=True, text=True, timeout=30)
            if result.returncode != 0:
                raise AssertionError(f"grabbing {area} failed: {result.stderr}")
            with open(path, "rb") as f:
                data = f.read()
        # Binary PPM: "P6", width, height, 255, one blank, then RGB bytes.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        pixels = data[header.end():]
        return sum(1 for i in range(0, len(pixels), 3) if max(pixels[i:i + 3]) < 128)


class HelperDesktopTest(unittest.TestCase):

    def test_start_reports_the_user_and_the_time_settings(self):
        desk = HelperDesktop(self)
        desk.start_helper(language="es_ES.UTF-8")
        desk.assert_true(lambda: desk.service.messages("helper.started"), "no helper.started")
        client, started = desk.service.messages("helper.started")[0]
        self.assertEqual(client, USER, "the user's name is the helper's client id")
        self.assertEqual(started["uid"], USER)
        self.assertTrue(started["t"].startswith("\t"), "a date-time in the link's JSON form")
        self.assertEqual(started["time.settings"], {"date": "DMY", "dsep": "/", "is24": True})
        self.assertEqual(len(desk.service.messages("helper.started")), 1)

    def test_idle_time_grows_and_input_brings_it_back(self):
        desk = HelperDesktop(self)
        desk.start_helper()

        def idle_reports():
            return [report["idle"] for _, report in desk.service.messages("helper.idle")]

        # Untouched, the idle time grows from report to report.
        desk.assert_true(lambda: len(idle_reports()) >= 2, "fewer than two idle reports",
                         timeout=30)
        first, second = idle_reports()[:2]
        self.assertGreater(second, first)
        before_input = len(idle_reports())
        last_untouched = idle_reports()[-1]
        desk.xdotool("mousemove", "300", "300", "key", "shift")
        desk.assert_true(lambda: len(idle_reports()) > before_input, "no report after the input",
                         timeout=30)
        self.assertLess(idle_reports()[before_input], last_untouched,
                        "the input was not seen by the idle monitor")
        self.assertTrue(all(client == USER for client, _ in desk.service.messages("helper.idle")))

    def test_countdown_window_and_one_cancel(self):
        cases = [("en_US.UTF-8", "en", "Notification"), ("es_ES.UTF-8", "es", "Notificación")]
        for language, code, title in cases:
            with self.subTest(language=code):
                # The tray in the top-right corner, as on many desktops.
                desk = HelperDesktop(self, tray_place=("top", "right"))
                desk.start_helper(language=language)
                desk.assert_true(lambda: desk.service.messages("helper.started"),
                                 "no helper.started")
                desk.assert_true(lambda: desk.tray_icon() is not None, "no tray icon")
                icon = desk.tray_icon()
                self.assertGreater(icon[0], SCREEN_WIDTH - 100, f"not in the corner: {icon}")
                desk.service.send(USER, "svc.switch.activated", {"name": "Night", "action": 2})
                x, y, width, height = desk.assert_window(title)
                self.assertEqual((x, y, width, height), (COUNTDOWN_LEFT, 5, 351, 125))
                self.assertFalse(overlap((x, y, width, height), icon),
                                 f"the window {x, y, width, height} covers the tray icon {icon}")
                name_line = (x + NAME_LINE[0], y + NAME_LINE[1], *NAME_LINE[2:])
                self.assertGreater(desk.text_pixels(name_line), 50, "the switch is not named")
                desk.screenshot(f"helper-countdown-{code}.png", (x - 10, y, width + 20, height + 10))
                desk.screenshot(f"helper-desktop-{code}.png")
                desk.click(*button_centre(x, y))
                desk.assert_true(lambda: desk.service.messages("svc.switch.user.cancel"),
                                 "the cancel did not reach the service")
                desk.assert_true(lambda: desk.window(title) is None, "the window stayed")
                desk.click(*button_centre(x, y))  # where the button was
                desk.service.send(USER, "helper.ping", "flush")  # not registered: dropped
                cancels = desk.service.messages("svc.switch.user.cancel")
                self.assertEqual(len(cancels), 1, cancels)
                self.assertEqual(cancels[0][0], USER)
                self.assertEqual(cancels[0][1]["uid"], USER)

    def test_without_an_action_the_window_has_no_button(self):
        desk = HelperDesktop(self)
        desk.start_helper()
        # Also without a name, as from a service that sends none: the line stays empty.
        desk.service.send(USER, "svc.switch.activated", {"action": 0})
        x, y, width, height = desk.assert_window("Notification")
        self.assertEqual((x, y, width, height), (COUNTDOWN_LEFT, 5, 351, 95))
        self.assertEqual(desk.text_pixels((x + NAME_LINE[0], y + NAME_LINE[1], *NAME_LINE[2:])),
                         0)

    def test_the_window_hides_when_the_service_goes_away(self):
        desk = HelperDesktop(self)
        desk.start_helper()
        desk.assert_true(lambda: desk.service.messages("helper.started"), "no helper.started")
        desk.service.send(USER, "svc.switch.activated", {"name": "Night", "action": 1})
        desk.assert_window("Notification")
        desk.service.close()
        # Well before the 60 seconds of the count run out.
        desk.assert_true(lambda: desk.window("Notification") is None,
                         "the countdown went on without the service", timeout=10)
        self.assertEqual(desk.service.messages("svc.switch.user.cancel"), [],
                         "the user cancelled nothing")

    def test_without_a_tray_the_link_and_the_countdown_still_work(self):
        desk = HelperDesktop(self, tray=False)
        desk.start_helper()
        desk.assert_true(lambda: "No system tray" in desk.log(), "the helper expected a tray")
        desk.assert_true(lambda: desk.service.messages("helper.idle"), "no idle report",
                         timeout=30)
        desk.service.send(USER, "svc.switch.activated", {"action": 1})
        desk.assert_window("Notification")
        self.assertNotIn("Welcome balloon shown.", desk.log(), "no balloon without a tray")

    def test_the_icon_appears_when_a_tray_starts_after_the_helper(self):
        desk = HelperDesktop(self, tray=False)
        desk.start_helper()
        desk.assert_true(lambda: "Idle time from:" in desk.log(), "the helper did not start")
        self.assertEqual(desk.helper_windows(), [], "nothing to show without a tray")
        desk.start_tray()
        desk.assert_true(lambda: len(desk.helper_windows()) == 1, "no icon in the new tray")

    def test_welcome_balloon_once_per_user(self):
        desk = HelperDesktop(self)
        first = desk.start_helper()
        desk.assert_true(lambda: "Welcome balloon shown." in desk.log(), "no welcome balloon")
        desk.screenshot("helper-welcome-en.png")
        desk._end(first)
        desk.start_helper()
        desk.assert_true(lambda: desk.log().count("Initializing Nodrix Helper...") == 2,
                         "the second helper did not start")
        desk.assert_true(lambda: desk.log().count("Idle time from:") == 2,
                         "the second helper did not finish its start")
        self.assertEqual(desk.log().count("Welcome balloon shown."), 1)


class HelperWithTheServiceTest(unittest.TestCase):
    """The real service in dry-run and the real helper: the helper finds the
    port in the service's runtime folder, the user shows on the dashboard, a
    switch counts down in the helper's window and the user's Cancel stops it."""

    def test_the_user_cancels_a_switch_in_the_countdown_window(self):
        runtime = tempfile.mkdtemp(prefix="nodrix-run-")
        self.addCleanup(shutil.rmtree, runtime, True)
        service = WebService(self.addCleanup, log_properties=SWITCH_AND_SERVER_TO_FILES,
                             extra_args=("--runtime-dir", runtime))
        service.settings({"allow.user.cancel.shutdown": True})
        # Late enough for the helper to be polling when the switch fires.
        due = datetime.datetime.now() + datetime.timedelta(seconds=25)
        service.store_switches([{
            "id": 1, "name": "Night", "action": 1, "paused": False, "version": 0, "sync": False,
            "period": {"period": 0, "startDate": "", "endDate": "", "days": ""},
            "cond": {"condition": 1, "hour": due.strftime("%H:%M:%S")}}])
        service.start()
        desk = HelperDesktop(self, stand_in=False)
        desk.start_helper("--runtime-dir", runtime)

        client = service.client()
        desk.assert_true(lambda: f"<strong>{USER}</strong>" in client.get("dashboard.do").text,
                         "the dashboard does not show the helper's user", timeout=20)

        # The user's date and time formats (en_US) are kept for the service's next start.
        def stored_time_settings():
            if not os.path.exists(service.path("helper.cfg")):
                return None
            return json.loads(service.ctl("decrypt", "helper.cfg").stdout).get("time.settings")
        desk.assert_true(lambda: stored_time_settings() == {"date": "MDY", "dsep": "/",
                                                            "is24": False},
                         f"helper.cfg holds {stored_time_settings()}")
        x, y, width, height = desk.assert_window("Notification", timeout=60)
        self.assertEqual((x, y, width, height), (COUNTDOWN_LEFT, 5, 351, 125))
        desk.screenshot("helper-countdown-service-en.png", (x - 10, y, width + 20, height + 10))
        desk.click(*button_centre(x, y))
        desk.assert_true(lambda: "Switch cancelled by user request: Night" in
                         service.file("server.log"), "the service did not cancel the switch")
        cancels = [e for e in service.events() if e["id"] == "log-event.user.cancel.switch"]
        self.assertEqual([e["pa"] for e in cancels], [["Night", USER]])
        desk.assert_true(lambda: desk.window("Notification") is None, "the window stayed")
        service.stop()
        self.assertEqual(service.power_actions(), [], "nothing carried out after the cancel")


class HelperOpenTest(unittest.TestCase):
    """"/open" hands an address to the desktop's opener, here a script that
    only writes it down, so nothing leaves the machine."""

    def setUp(self):
        self.desk = HelperDesktop(self, tray=False)
        bin_dir = os.path.join(self.desk.home, "bin")
        os.makedirs(bin_dir)
        self.opened = os.path.join(self.desk.home, "opened.txt")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{self.opened}"\n')
        os.chmod(opener, 0o755)
        # The program beside a web folder with its help pages, as in the build tree.
        program_dir = os.path.join(self.desk.home, "install", "bin")
        os.makedirs(program_dir)
        self.program = os.path.join(program_dir, "NodrixHelper")
        shutil.copy(HELPER, self.program)
        help_dir = os.path.join(self.desk.home, "install", "web", "help", "Introduction")
        os.makedirs(help_dir)
        with open(os.path.join(help_dir, "Welcome.htm"), "w", encoding="utf-8") as f:
            f.write("<html></html>")
        self.desk.env["PATH"] = bin_dir + os.pathsep + self.desk.env["PATH"]

    def open_once(self, *args):
        proc = self.desk.start_helper(*args, program=self.program)
        self.assertEqual(proc.wait(timeout=30), 0, proc.stderr.read())
        self.assertTrue(wait_until(lambda: os.path.exists(self.opened)), "nothing was opened")
        with open(self.opened, encoding="utf-8") as f:
            return f.read().split()

    def test_open_shows_the_web_interface_when_the_service_answers(self):
        for argument in ("/open", "--open"):
            with self.subTest(argument=argument):
                if os.path.exists(self.opened):
                    os.remove(self.opened)
                opened = self.open_once(argument)
                self.assertEqual(len(opened), 1, opened)
                self.assertRegex(opened[0],
                                 rf"^http://\d+\.\d+\.\d+\.\d+:{self.desk.service.port}/nodrix$")

    def test_open_shows_the_local_help_when_the_service_is_away(self):
        self.desk.service.online = False
        opened = self.open_once("/open")
        self.assertEqual(len(opened), 1, opened)
        self.assertTrue(opened[0].startswith("file://"), opened)
        self.assertTrue(opened[0].endswith("/install/web/help/Introduction/Welcome.htm"), opened)


if __name__ == "__main__":
    unittest.main()
