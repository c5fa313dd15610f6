"""Ctrl-C during a long native call: the call stops soon with KeyboardInterrupt, and
the process and the engine's pool of threads compute on as before.

Each call runs in a child process of its own, sized to take seconds on one thread,
and gets SIGINT while it computes; the child reports when the KeyboardInterrupt
reached it on the clock that both processes share."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CALLS = {
    # Scattered instants, which take the direct steps: some 3e7 of them, each about
    # 32 years from the one before (a step of hours would make them a series that
    # the engine interpolates, ten times as fast).
    "positions": (
        "t = np.datetime64('1800-01-01', 'ns') + (np.arange(30_000_000) * 1_000_003_931 % 10**10)"
        " * np.timedelta64(1, 's')\n"
        "call = lambda: vexo.solar_position(t, 45.0, 10.0, outputs=['zenith'], threads=1)"
    ),
    "events": (
        "days = np.datetime64('1700-01-01') + np.arange(200_000)\n"
        "latitudes = np.array([-50.0, -20.0, 10.0, 40.0, 70.0])\n"
        "call = lambda: vexo.sun_events(days[:, None], latitudes, 10.0, threads=1)"
    ),
    "intervals": (
        "starts = np.datetime64('1700-01-01', 'ns') + np.arange(200_000) * np.timedelta64(1, 'D')\n"
        "latitudes = np.array([-40.0, 0.0, 40.0])\n"
        "call = lambda: vexo.interval_solar_position(\n"
        "    starts[:, None], latitudes, 10.0, freq='1D', threads=1\n"
        ")"
    ),
}

CHILD = """
import signal
import time
import numpy as np
import vexo

# A child of a shell's background job starts with SIGINT ignored; Python's own
# handler is what a user's Ctrl-C meets.
signal.signal(signal.SIGINT, signal.default_int_handler)

{setup}
print("computing", flush=True)
try:
    call()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
# The process and the pool go on: a call on every core gives its usual answer.
noon = np.datetime64("2024-06-21T12:00") + np.arange(100_000) * np.timedelta64(1, "s")
print(round(float(vexo.solar_position(noon, 45.0, 10.0, threads=None)["zenith"][0]), 4), flush=True)
"""


@pytest.mark.parametrize("kind", list(CALLS))
def test_ctrl_c_stops_a_long_call_soon_and_the_process_goes_on(kind):
    source = CHILD.format(setup=textwrap.dedent(CALLS[kind]))
    child = subprocess.Popen(
        [sys.executable, "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline() == "computing\n"
        # Past the Python layer's preparations, into the native call.
        time.sleep(1.0)
        sent = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 0, err
    lines = out.splitlines()
    assert lines[0].startswith("interrupted "), (kind, out)
    # The call takes seconds more; each of its chunks a fraction of a millisecond.
    assert float(lines[0].split()[1]) - sent < 1.0, (kind, out)
    assert lines[1] == "22.9166", (kind, out)
