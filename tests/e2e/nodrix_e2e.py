"""Helpers for black-box tests of the nodrix program.

Every start goes through start_nodrix(), which always passes --power=dry-run
and a data folder of the test's own.
"""
import os
import subprocess
import time

NODRIX = os.environ.get("NODRIX_BIN", "build/service/nodrix")
NODRIXCTL = os.environ.get("NODRIXCTL_BIN", "build/tools/nodrixctl/nodrixctl")


def safe_environment():
    env = dict(os.environ)
    # Never the machine's logind: a bus address that leads nowhere.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/nodrix-e2e-system-bus"
    # Dry run even where a command line fails to say so.
    env["NODRIX_POWER"] = "dry-run"
    return env


def start_nodrix(data_dir, *extra_args, preexec_fn=None):
    args = [NODRIX, "/PATH", data_dir, "--power=dry-run", *extra_args]
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=safe_environment(), preexec_fn=preexec_fn)


def run_nodrix_command(*args, cwd=None):
    """Runs a short nodrix command (never the service) and returns it finished."""
    return subprocess.run([os.path.abspath(NODRIX), *args], capture_output=True, text=True,
                          timeout=30, cwd=cwd, env=safe_environment())


def run_nodrixctl(*args):
    """Runs nodrixctl and returns it finished; a failure fails the caller's test."""
    result = subprocess.run([NODRIXCTL, *args], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"nodrixctl {' '.join(args)} failed: {result.stderr}")
    return result


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(predicate, timeout=15.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def write_log_properties(data_dir, text):
    with open(os.path.join(data_dir, "log.properties"), "w", encoding="utf-8") as f:
        f.write(text)


SERVER_TO_FILE_AND_CONSOLE = (
    "log.logger.server=DEBUG, serverfile, console\n"
    "log.appender.serverfile=file\n"
    "log.appender.serverfile.file=server.log\n"
    "log.appender.console=console\n"
)

SWITCH_AND_SERVER_TO_FILES = (
    "log.logger.server=DEBUG, serverfile\n"
    "log.logger.switch=DEBUG, switchfile\n"
    "log.appender.serverfile=file\n"
    "log.appender.serverfile.file=server.log\n"
    "log.appender.switchfile=file\n"
    "log.appender.switchfile.file=switch.log\n"
)
