"""Threads of one process reaching the engine at once."""

import subprocess
import sys

import pytest

# The first calls of a process are the ones at risk, since they set up the
# binding library's table of NumPy functions; so each run is a new interpreter
# whose first calls come from eight threads together.
FIRST_CALLS_FROM_THREADS = """
import threading
import numpy as np
import vexo

times = np.arange("2024-01-01", "2024-01-02", dtype="datetime64[h]")
results = [None] * 8

def compute(i):
    results[i] = vexo.solar_position(times, 10.0, 5.0, delta_t=69.0, delta_ut1=0.0)

threads = [threading.Thread(target=compute, args=(i,)) for i in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
expected = vexo.solar_position(times, 10.0, 5.0, delta_t=69.0, delta_ut1=0.0, threads=1)
for result in results:
    for name, values in expected.items():
        assert np.array_equal(result[name], values), name
"""


@pytest.mark.parametrize("run", range(4))
def test_first_calls_from_many_threads_finish_alike(run):
    completed = subprocess.run(
        [sys.executable, "-c", FIRST_CALLS_FROM_THREADS],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert completed.returncode == 0, completed.stderr
