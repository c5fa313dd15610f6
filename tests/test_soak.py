"""Long runs: memory stays flat over a million calculators, and threads agree.

Resident memory is only a leak check in an uninstrumented build: under the
address sanitizer freed memory sits in its quarantine, so there the memory test
is skipped and the native tests' leak checker stands in.
"""

import datetime as dt
import gc
import os
import random
import sys
import threading

import pytest
from _vexo import Algorithm, SPACalculator
from conftest import REFERENCE_DATETIME, REFERENCE_OBSERVATORY

MiB = 2**20
PAGE = os.sysconf("SC_PAGE_SIZE")
REFERENCE_TEXT = "2003-10-17 12:30:30"
REFERENCE_STAMP = dt.datetime(2003, 10, 17, 12, 30, 30)


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def sanitized():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


# Each step makes an instance, sets it up one of the ways the API offers, computes,
# and drops it; every few steps one also goes through an error path, since a lost
# reference there leaks as surely as on success.


def plain_step(i):
    calculator = SPACalculator()
    route = i % 4
    if route == 0:
        calculator.set_observatory(REFERENCE_OBSERVATORY)
        calculator.set_local_datetime(REFERENCE_DATETIME)
    elif route == 1:
        calculator.set_observatory(**REFERENCE_OBSERVATORY)
        calculator.set_local_datetime(REFERENCE_TEXT)
    elif route == 2:
        calculator.set_observatory(REFERENCE_OBSERVATORY)
        calculator.set_local_datetime(REFERENCE_STAMP)
    else:
        calculator.set_observatory(**REFERENCE_OBSERVATORY)
        calculator.set_local_datetime(REFERENCE_TEXT.encode())
    calculator.calc_sun_position()
    if i % 8 == 0:
        failing(calculator, i)


def failing(calculator, i):
    route = (i // 8) % 4
    try:
        if route == 0:
            calculator.set_local_datetime("not a date")
        elif route == 1:
            calculator.set_observatory(longitude="east")
        elif route == 2:
            calculator.set_observatory(longitude=500.0)
            calculator.calc_sun_position()
        else:
            calculator.set_local_datetime(dt.datetime.max)
    except (ValueError, RuntimeError):
        pass
    else:
        raise AssertionError(f"error path {route} did not fail")


class Tuned(SPACalculator):
    def name(self):
        return "tuned " + super().name

    def calc_sun_position(self):
        zenith, azimuth, julian_day = super().calc_sun_position()
        return [zenith, azimuth, julian_day, 90.0 - zenith]


class Scripted(Algorithm):
    def __init__(self, result):
        super().__init__()
        self.result = result

    def name(self):
        return b"scripted"

    def calc_sun_position(self):
        if isinstance(self.result, Exception):
            raise self.result
        return self.result


def subclass_step(i):
    tuned = Tuned()
    tuned.set_observatory(REFERENCE_OBSERVATORY)
    tuned.set_local_datetime(REFERENCE_DATETIME)
    assert len(SPACalculator.calc_sun_position(tuned)) == 4
    assert SPACalculator.name.__get__(tuned) == "tuned SPA"
    # A result that converts, one that does not, and an override that raises.
    scripted = Scripted([(1.0, 2.0), ["x"], KeyError("k")][i % 3])
    try:
        Algorithm.calc_sun_position(scripted)
    except (RuntimeError, KeyError):
        pass
    assert Algorithm.name.fget(scripted) == "scripted"


@pytest.mark.soak
@pytest.mark.skipif(sanitized(), reason="resident memory includes the sanitizer's quarantine")
@pytest.mark.parametrize(
    ("step", "count"),
    [(plain_step, 1_000_000), (subclass_step, 250_000)],
    ids=["calculators", "subclasses"],
)
def test_resident_memory_stays_flat(step, count):
    for i in range(count // 20):  # warm-up: caches, free lists and arenas fill
        step(i)
    gc.collect()
    start = resident()
    for i in range(count):
        step(i)
    gc.collect()
    growth = resident() - start
    assert growth < 5 * MiB, f"resident memory grew {growth / MiB:.1f} MiB over {count} steps"


# Threads


def observations(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        observatory = REFERENCE_OBSERVATORY | {
            "longitude": rng.uniform(-180, 180),
            "latitude": rng.uniform(-90, 90),
            "timezone": float(rng.randint(-12, 12)),
        }
        when = [rng.randint(1900, 2100), rng.randint(1, 12), rng.randint(1, 28)]
        when += [rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)]
        yield observatory, when


def compute(calculator, observatory, when):
    calculator.set_observatory(observatory)
    calculator.set_local_datetime(when)
    return SPACalculator.calc_sun_position(calculator)


THREADS = 16
PER_THREAD = 400


def test_threads_agree_with_one_thread():
    work = [list(observations(PER_THREAD, seed)) for seed in range(THREADS)]
    alone = [[compute(SPACalculator(), *case) for case in cases] for cases in work]
    shared = Tuned()
    shared.set_observatory(REFERENCE_OBSERVATORY)
    shared.set_local_datetime(REFERENCE_DATETIME)
    shared_result = SPACalculator.calc_sun_position(shared)

    start = threading.Barrier(THREADS)
    results = [None] * THREADS
    failures = []

    def run(index):
        try:
            own = SPACalculator() if index % 2 else Tuned()
            start.wait()
            mine = []
            for case in work[index]:
                mine.append(compute(own, *case)[:3])
                # The shared calculator is set again to what it holds while the
                # others read it; every reader must still see that observation.
                if index % 4 == 0:
                    shared.set_observatory(REFERENCE_OBSERVATORY)
                    shared.set_local_datetime(REFERENCE_TEXT)
                assert SPACalculator.calc_sun_position(shared) == shared_result
                assert SPACalculator.name.__get__(shared) == "tuned SPA"
            results[index] = mine
        except Exception as error:  # reported from the main thread
            failures.append((index, error))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # switch as often as the interpreter will
    try:
        threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert not failures, failures
    assert results == alone
