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


# A thread started with a small stack: the engine's scratch memory must not
# live on it. 48 KiB is about the least on which NumPy itself runs. Under the
# address sanitizer every frame carries red zones around its arrays, and its
# runtime takes stack of its own: there the thread gets twice as much.
SMALL_STACK = """
import sys
import threading
import numpy as np
import vexo

threads = None if sys.argv[1] == "all" else int(sys.argv[1])
times = np.arange("2024-01-01", "2024-01-03", dtype="datetime64[m]")
expected = vexo.solar_position(times, 40.0, 0.0, threads=1)
threading.stack_size(int(sys.argv[2]) * 1024)
result = {}
thread = threading.Thread(
    target=lambda: result.update(vexo.solar_position(times, 40.0, 0.0, threads=threads))
)
thread.start()
thread.join()
for name, values in expected.items():
    assert np.array_equal(result[name], values), name
"""


@pytest.mark.parametrize("threads", ["1", "all"])
def test_a_thread_with_a_small_stack_computes(threads):
    with open("/proc/self/maps") as maps:
        kib = "96" if "libasan" in maps.read() else "48"
    completed = subprocess.run(
        [sys.executable, "-c", SMALL_STACK, threads, kib],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert completed.returncode == 0, completed.stderr or f"exit status {completed.returncode}"
