"""Every form that TZ takes, set before the interpreter starts.

A naive datetime's fields become an instant through the C library's mktime, which
follows TZ in all its forms; the stored record must be those fields again. Each
form runs in a child process started with it, as a user's TZ would be, so that
nothing a test process set up earlier (a zone read, a cache filled) hides a fault.
"""

import datetime as dt
import functools
import json
import os
import subprocess
import sys

import pytest

ZONEINFO = "/usr/share/zoneinfo"

# None leaves TZ unset: the system's zone. The last names no zone at all, which the
# C library reads as UTC.
FORMS = [
    None, "", "UTC", "America/New_York", ":Europe/Berlin", "Australia/Lord_Howe",
    f"{ZONEINFO}/Asia/Tokyo", f":{ZONEINFO}/America/New_York", ":/etc/localtime",
    "posix/Europe/Berlin", "right/UTC", "right/America/New_York",
    "JST-9", "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
    "Nowhere/Atlantis",
]  # fmt: skip

INSTANTS = [
    dt.datetime(2021, 7, 1, 12, 0, 0),
    dt.datetime(2021, 1, 15, 12, 30, 45, 999999),
    # Past the zone files' recorded transitions: the rule in their footer applies.
    dt.datetime(2100, 7, 1, 12, 0, 0),
    dt.datetime(2024, 2, 29, 23, 59, 59),
]

PROBE = """
import datetime as dt, json, sys
from _vexo import Algorithm
records = []
for text in json.loads(sys.argv[1]):
    algorithm = Algorithm()
    algorithm.set_local_datetime(dt.datetime.fromisoformat(text))
    records.append(algorithm.get_local_datetime())
print(json.dumps(records))
"""


@functools.cache
def stored_under(form, texts):
    """The records that a child process started with TZ=form stores for the texts."""
    env = {k: v for k, v in os.environ.items() if k != "TZ"}
    if form is not None:
        env["TZ"] = form
    done = subprocess.run(
        [sys.executable, "-c", PROBE, json.dumps(texts)],
        capture_output=True,
        text=True,
        env=env,
        check=True,
    )
    return dict(zip(texts, json.loads(done.stdout)))


def skip_without_zone_file(form):
    # Some distributions ship the posix/ and right/ trees in a package of their own.
    name = (form or "").removeprefix(":")
    if name.startswith(("posix/", "right/")) and not os.path.exists(os.path.join(ZONEINFO, name)):
        pytest.skip(f"{ZONEINFO}/{name} is not installed on this machine")


def fields(when):
    return [when.year, when.month, when.day, when.hour, when.minute, when.second]


@pytest.mark.parametrize("when", INSTANTS, ids=str)
@pytest.mark.parametrize("form", FORMS, ids=repr)
def test_every_form_of_tz_stores_the_datetimes_own_fields(form, when):
    skip_without_zone_file(form)
    records = stored_under(form, tuple(w.isoformat() for w in INSTANTS))
    assert records[when.isoformat()] == fields(when), f"TZ={form!r}: {when} stored wrongly"


@pytest.mark.parametrize(
    ("form", "when", "record"),
    [
        # A time the clocks skip is moved on by the size of the jump, whatever the
        # form that names the zone.
        ("EST5EDT,M3.2.0,M11.1.0", dt.datetime(2021, 3, 14, 2, 30), [2021, 3, 14, 3, 30, 0]),
        (f"{ZONEINFO}/Europe/Berlin", dt.datetime(2021, 3, 28, 2, 30), [2021, 3, 28, 3, 30, 0]),
        (f":{ZONEINFO}/America/New_York", dt.datetime(2100, 3, 14, 2, 30), [2100, 3, 14, 3, 30, 0]),
        ("right/Europe/Berlin", dt.datetime(2021, 3, 28, 2, 30), [2021, 3, 28, 3, 30, 0]),
        # A time the clocks pass twice is that same wall time, either way.
        ("EST5EDT,M3.2.0,M11.1.0", dt.datetime(2021, 11, 7, 1, 30), [2021, 11, 7, 1, 30, 0]),
        (f"{ZONEINFO}/Europe/Berlin", dt.datetime(2021, 10, 31, 2, 30), [2021, 10, 31, 2, 30, 0]),
        (f":{ZONEINFO}/America/New_York", dt.datetime(2100, 11, 7, 1, 30), [2100, 11, 7, 1, 30, 0]),
    ],
    ids=repr,
)
def test_gaps_and_folds_in_every_form(form, when, record):
    skip_without_zone_file(form)
    assert stored_under(form, (when.isoformat(),))[when.isoformat()] == record, f"TZ={form!r}"
