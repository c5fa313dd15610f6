"""Setting the local date-time from datetime, date and time objects.

The object's wall-clock time goes through the C library's mktime, which follows TZ;
the stored record must be that same wall-clock time again, whatever TZ says.
"""

import datetime as dt
import random
import time

import pytest
from _vexo import Algorithm

EARLIER = [1999, 12, 31, 23, 59, 58]
OUT_OF_RANGE = (
    "datetime out of range: the supported instants are "
    "1677-09-21 00:12:43.145225 to 2262-04-11 23:47:16.854775 UTC"
)
# None leaves TZ unset (the machine's zone, UTC); the last names no zone at all.
FIVE_WEST = dt.timezone(dt.timedelta(hours=-5))
ZONES = [
    None, "UTC", "Asia/Tokyo", ":Asia/Tokyo", "America/New_York", "Europe/Berlin",
    "Australia/Lord_Howe", "Nowhere/Atlantis",
]  # fmt: skip


class Stamp(dt.datetime):
    pass


class Day(dt.date):
    pass


@pytest.fixture
def zone(monkeypatch):
    """Switches TZ for both this process's C library and the module."""

    def switch(name):
        if name is None:
            monkeypatch.delenv("TZ", raising=False)
        else:
            monkeypatch.setenv("TZ", name)
        time.tzset()

    yield switch
    monkeypatch.undo()
    time.tzset()


def stored(when):
    algorithm = Algorithm()
    assert algorithm.set_local_datetime(when) is None
    assert algorithm.has_set_local_datetime(), f"{when!r} stored without raising the flag"
    return algorithm.get_local_datetime()


@pytest.mark.parametrize("name", ZONES)
@pytest.mark.parametrize(
    ("when", "record"),
    [
        (dt.datetime(2021, 6, 1, 12, 0, 0), [2021, 6, 1, 12, 0, 0]),
        (dt.datetime(2021, 1, 15, 12, 34, 56, 789000), [2021, 1, 15, 12, 34, 56]),
        (dt.datetime(2021, 6, 1, 12, tzinfo=dt.timezone.utc), [2021, 6, 1, 12, 0, 0]),
        (dt.datetime(2021, 6, 1, 12, tzinfo=FIVE_WEST), [2021, 6, 1, 12, 0, 0]),
        (dt.datetime(1969, 12, 31, 23, 59, 59, 500000), [1969, 12, 31, 23, 59, 59]),
        # Local mean time, offsets with seconds in them.
        (dt.datetime(1850, 3, 1, 6, 7, 8), [1850, 3, 1, 6, 7, 8]),
        (dt.datetime(2200, 7, 1, 0, 0, 1), [2200, 7, 1, 0, 0, 1]),
        (Stamp(2020, 2, 29, 23, 59, 59), [2020, 2, 29, 23, 59, 59]),
        (dt.date(2021, 7, 4), [2021, 7, 4, 0, 0, 0]),
        (Day(2024, 12, 31), [2024, 12, 31, 0, 0, 0]),
        (dt.time(5, 6, 7, 999999), [1970, 1, 1, 5, 6, 7]),
        (dt.time(23, 59, 59, tzinfo=dt.timezone.utc), [1970, 1, 1, 23, 59, 59]),
    ],
    ids=repr,
)
def test_wall_clock_time_comes_back_in_every_zone(zone, name, when, record):
    zone(name)
    assert stored(when) == record, f"TZ={name}: {when!r} stored the wrong record"


@pytest.mark.parametrize(
    ("name", "when", "record"),
    [
        # A time the clocks skip: mktime moves it on by the size of the jump.
        ("America/New_York", dt.datetime(2021, 3, 14, 2, 30), [2021, 3, 14, 3, 30, 0]),
        ("Europe/Berlin", dt.datetime(2021, 3, 28, 2, 30), [2021, 3, 28, 3, 30, 0]),
        ("Australia/Lord_Howe", dt.datetime(2021, 10, 3, 2, 15), [2021, 10, 3, 2, 45, 0]),
        # A time the clocks pass twice: either reading is that same wall time.
        ("America/New_York", dt.datetime(2021, 11, 7, 1, 30), [2021, 11, 7, 1, 30, 0]),
        ("Europe/Berlin", dt.datetime(2021, 10, 31, 2, 30), [2021, 10, 31, 2, 30, 0]),
        ("Australia/Lord_Howe", dt.datetime(2021, 4, 4, 1, 45), [2021, 4, 4, 1, 45, 0]),
    ],
)
def test_daylight_saving_transitions(zone, name, when, record):
    zone(name)
    assert stored(when) == record, f"TZ={name}: {when!r} stored the wrong record"


@pytest.mark.parametrize(
    ("name", "when", "record"),
    [
        ("UTC", dt.datetime(1677, 9, 21, 0, 12, 43, 145225), [1677, 9, 21, 0, 12, 43]),
        ("UTC", dt.datetime(2262, 4, 11, 23, 47, 16, 854775), [2262, 4, 11, 23, 47, 16]),
        # Offset onto an instant at the very edge, the local time lies beyond it.
        ("Asia/Tokyo", dt.datetime(2262, 4, 12, 8, 47, 16), [2262, 4, 12, 8, 47, 16]),
        ("America/New_York", dt.datetime(1677, 9, 20, 19, 16, 42), [1677, 9, 20, 19, 16, 42]),
    ],
)
def test_edges_of_the_supported_range(zone, name, when, record):
    zone(name)
    assert stored(when) == record, f"TZ={name}: {when!r} stored the wrong record"


@pytest.mark.parametrize(
    ("name", "when"),
    [
        ("UTC", dt.datetime(1500, 1, 1)),
        ("UTC", dt.datetime.min),
        ("UTC", dt.datetime.max),
        ("UTC", dt.date(1, 1, 1)),
        ("UTC", dt.date(9999, 12, 31)),
        ("UTC", dt.datetime(1677, 9, 21, 0, 12, 43, 145224)),
        ("UTC", dt.datetime(2262, 4, 11, 23, 47, 16, 854776)),
        ("Asia/Tokyo", dt.datetime(1677, 9, 21, 9, 12, 43)),
        ("America/New_York", dt.datetime(2262, 4, 11, 20, 0, 0)),
    ],
    ids=repr,
)
def test_instants_beyond_the_range_are_refused(zone, name, when):
    zone(name)
    fresh, seeded = Algorithm(), Algorithm()
    seeded.set_local_datetime(EARLIER)
    for algorithm, flag, record in ((fresh, False, [0] * 6), (seeded, True, EARLIER)):
        with pytest.raises(ValueError) as raised:
            algorithm.set_local_datetime(when)
        assert str(raised.value) == OUT_OF_RANGE
        assert algorithm.get_local_datetime() == record, f"{when!r} overwrote the record"
        assert algorithm.has_set_local_datetime() is flag, f"{when!r} changed the flag"


@pytest.mark.parametrize("name", ZONES)
def test_random_wall_times_agree_with_the_c_library(zone, name):
    # mktime and localtime are the C library's own pair, a reference independent of
    # the module's zone handling; gaps and repeated hours included.
    zone(name)
    rng = random.Random(str(name))
    start, stop = dt.datetime(1678, 1, 1), dt.datetime(2262, 1, 1)
    span = int((stop - start).total_seconds())
    for _ in range(400):
        when = start + dt.timedelta(seconds=rng.randrange(span), microseconds=rng.randrange(10**6))
        expected = list(time.localtime(time.mktime(when.timetuple()))[:6])
        assert stored(when) == expected, f"TZ={name}: {when!r}"


def test_signature_still_names_datetime():
    assert "arg0: datetime.datetime) -> None" in Algorithm.set_local_datetime.__doc__
