"""The shell scripts' own behaviour: Debian packages installed through
scripts/apt-install, which waits a bounded time for another package manager's
locks, and scripts/test --help, which prints its usage instead of running the suite.

apt-get is a stand-in on PATH that logs its arguments and answers as apt does.
"""

import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SCRIPTS = ROOT / "scripts"
LOCKED = (
    "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\n"
    "E: Unable to lock directory /var/lib/apt/lists/\n"
)


@pytest.fixture
def apt(tmp_path):
    """Runs scripts/apt-install against a stand-in apt-get that is refused on a lock
    for its first `locked` calls (every call if None), or fails with `error`."""
    log = tmp_path / "apt-get.log"
    calls = tmp_path / "calls"
    fake = tmp_path / "bin" / "apt-get"
    fake.parent.mkdir()
    fake.write_text(
        "#!/usr/bin/env bash\n"
        f'echo "$*" >>"{log}"\n'
        f'echo x >>"{calls}"\n'
        'if [[ -n $FAKE_ERROR ]]; then printf "%s" "$FAKE_ERROR" >&2; exit 100; fi\n'
        f'if [[ $FAKE_LOCKED == all || $(wc -l <"{calls}") -le $FAKE_LOCKED ]]; then\n'
        '    printf "%s" "$FAKE_LOCKED_MESSAGE" >&2; exit 100\n'
        "fi\n"
    )
    fake.chmod(0o755)

    def run(*packages, locked=0, error="", timeout="30"):
        env = {
            **os.environ,
            "PATH": f"{fake.parent}:{os.environ['PATH']}",
            "FAKE_LOCKED": "all" if locked is None else str(locked),
            "FAKE_LOCKED_MESSAGE": LOCKED,
            "FAKE_ERROR": error,
            "VEXO_APT_LOCK_TIMEOUT": timeout,
        }
        done = subprocess.run(
            [SCRIPTS / "apt-install", *packages], capture_output=True, text=True, env=env
        )
        lines = log.read_text().splitlines() if log.exists() else []
        return done, lines

    return run


def test_a_held_lock_is_waited_for_then_the_packages_install(apt):
    done, calls = apt("chromium", "fonts-dejavu-core", locked=2)
    assert done.returncode == 0, done.stderr
    assert "waiting up to 30 s" in done.stderr
    steps = [re.sub(r"^-o DPkg::Lock::Timeout=\d+ ", "", call) for call in calls]
    assert steps == [
        "update -qq",
        "update -qq",
        "update -qq",
        "install -y -qq --no-install-recommends chromium fonts-dejavu-core",
    ]
    # dpkg's lock is waited for by apt-get itself, with what remains of the bound.
    assert all(re.match(r"-o DPkg::Lock::Timeout=([1-9]|[12]\d|30) ", call) for call in calls)


def test_a_lock_still_held_at_the_bound_fails_with_apts_message(apt):
    done, calls = apt("g++", locked=None, timeout="0")
    assert done.returncode == 100
    assert "Could not get lock /var/lib/apt/lists/lock" in done.stderr
    assert calls == ["-o DPkg::Lock::Timeout=0 update -qq"]


def test_another_failure_is_not_tried_again(apt):
    error = "E: Unable to locate package no-such-package\n"
    done, calls = apt("no-such-package", error=error)
    assert done.returncode == 100
    assert done.stderr == error
    assert len(calls) == 1


@pytest.mark.parametrize(
    "arguments, timeout, message",
    [
        ((), "30", "usage: scripts/apt-install PACKAGE..."),
        (("g++",), "ten", "VEXO_APT_LOCK_TIMEOUT must be a whole number of seconds, not 'ten'"),
    ],
)
def test_bad_use_is_refused_before_apt_runs(apt, arguments, timeout, message):
    done, calls = apt(*arguments, timeout=timeout)
    assert done.returncode == 2 and message in done.stderr
    assert calls == []


def test_every_script_installs_through_apt_install():
    for script in sorted(SCRIPTS.iterdir()):
        if script.name == "apt-install" or not script.is_file():
            continue
        for number, line in enumerate(script.read_text().splitlines(), 1):
            code = line.split("#", 1)[0].strip()
            # What a script may say about apt-get is in its messages.
            if re.search(r"(?<![\w/-])apt(-get)?(?![\w-])", code) and not code.startswith("echo "):
                pytest.fail(f"{script.name}:{number} calls apt itself: {line.strip()}")


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_scripts_test_help_prints_its_usage_alone(option):
    # Within a minute, where the suite it would otherwise run takes far longer.
    done = subprocess.run(
        [SCRIPTS / "test", "-m", "not soak", option], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("usage: scripts/test [PYTEST OPTION...]\n")
    assert "Sets everything up, then runs the native tests" in done.stdout
    assert "#" not in done.stdout
    assert done.stderr == ""
