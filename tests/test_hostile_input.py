"""Arbitrary and hostile arguments and overrides, for every method of both classes.

Each call must end in its documented result or one of its documented errors, the
process must survive it, and a call that fails must leave the instance exactly as
it was: observatory, local date-time and both flags.
"""

import calendar
import datetime as dt
import math
import operator
import os
import struct
import subprocess
import sys
import time

import numpy as np
import pytest
from _vexo import Algorithm, SPACalculator
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, rule

FIELDS = Algorithm.OBS_FIELDS
UINT_MAX = 2**32 - 1
CAST_ERROR = "Unable to cast Python instance to C++ type (compile in debug mode for details)"
OUT_OF_RANGE = (
    "datetime out of range: the supported instants are "
    "1677-09-21 00:12:43.145225 to 2262-04-11 23:47:16.854775 UTC"
)
EARLIEST = dt.datetime(1677, 9, 21, 0, 12, 43, 145225)
LATEST = dt.datetime(2262, 4, 11, 23, 47, 16, 854775)
REFUSED = "refused"  # what a value that does not convert is expected to become

# Enough examples to reach the odd corners of every strategy, within a minute or so.
hostile = settings(max_examples=300, deadline=None)


@pytest.fixture(scope="module", autouse=True)
def utc():
    """Datetimes come back as their wall-clock time; in UTC no day has gaps or folds."""
    saved = os.environ.get("TZ")
    os.environ["TZ"] = "UTC"
    time.tzset()
    yield
    if saved is None:
        del os.environ["TZ"]
    else:
        os.environ["TZ"] = saved
    time.tzset()


# The instances: both classes and a subclass of each, fresh or holding state.


class Overriding(Algorithm):
    def name(self):
        return "overriding"

    def calc_sun_position(self):
        return [1.0, 2.0, 3.0]


class Derived(SPACalculator):
    pass


@st.composite
def instances(draw, classes=(Algorithm, SPACalculator, Overriding, Derived)):
    algorithm = draw(st.sampled_from(classes))()
    fields = draw(st.sets(st.sampled_from(FIELDS)))
    if fields:
        algorithm.set_observatory({name: draw(st.floats(-90, 90)) for name in fields})
    if draw(st.booleans()):
        algorithm.set_local_datetime(
            draw(st.lists(st.integers(0, UINT_MAX), min_size=6, max_size=6))
        )
    return algorithm


def bits(number):
    """A float by its bits, so that -0.0 stays apart from 0.0 and NaN equals itself."""
    return "nan" if math.isnan(number) else struct.pack("<d", number)


def snapshot(algorithm):
    return (
        {name: bits(number) for name, number in Algorithm.get_observatory(algorithm).items()},
        Algorithm.get_local_datetime(algorithm),
        Algorithm.has_set_observatory(algorithm),
        Algorithm.has_set_local_datetime(algorithm),
    )


def attempt(call, *args, **kwargs):
    try:
        return call(*args, **kwargs), None
    except Exception as error:
        return None, error


def assert_refused(error, kind, message=None):
    assert isinstance(error, kind), f"expected {kind.__name__}, got {error!r}"
    if message is not None:
        assert str(error) == message


def assert_unmatched(error):
    assert_refused(error, TypeError)
    assert "incompatible" in str(error)


# Values, with what each is documented to become.


class Boom(Exception):
    """Raised by the test's own objects; must come back as the very same object."""


class Floaty:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"Floaty({self.value!r})"


class Indexy:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"Indexy({self.value!r})"


class Raising:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    __index__ = __int__ = __len__ = __float__

    def __repr__(self):
        return f"Raising({self.error!r})"


BOUNDARY_INTS = [-1, 0, 1, 2**31 - 1, 2**31, UINT_MAX, 2**32, 2**63, 2**64, 2**1024, -(2**1024)]
RAISED = [Boom("raised"), TypeError("t"), ValueError("v"), OverflowError("o"), KeyError("k")]

anything_else = st.one_of(
    st.none(),
    st.text(max_size=8),
    st.binary(max_size=8),
    st.binary(max_size=8).map(bytearray),
    st.complex_numbers(),
    st.lists(st.integers(), max_size=3),
    st.just(object()),
    st.sampled_from(RAISED).map(Raising),
)
ints = st.one_of(st.integers(), st.integers(-(2**70), 2**70), st.sampled_from(BOUNDARY_INTS))
numbers = st.one_of(
    st.floats(),
    ints,
    st.booleans(),
    ints.map(Indexy),
    st.one_of(st.floats(), st.text(max_size=3), st.integers(), st.none()).map(Floaty),
    st.floats().map(np.float64),
    st.floats(width=32).map(np.float32),
    st.integers(-(2**63), 2**63 - 1).map(np.int64),
    st.integers(0, 2**64 - 1).map(np.uint64),
    st.decimals(),
    st.fractions(),
)


def as_double(value):
    """A real number, or anything whose __float__ or __index__ gives one; never a text."""
    if isinstance(value, (str, bytes, bytearray)):
        return REFUSED
    try:
        return float(value)
    except Exception:
        return REFUSED


def as_uint(value):
    """An integer from 0 to 2**32 - 1, or anything whose __index__ gives one; never a float.

    Returns the set of acceptable outcomes: a number that int() truncates (a Decimal,
    a Fraction, a numpy float32) may be taken truncated or refused.
    """
    if isinstance(value, (float, str, bytes, bytearray)):
        return {REFUSED}
    try:
        exact = operator.index(value)
    except Exception:
        exact = None
    if exact is not None:
        return {exact if 0 <= exact <= UINT_MAX else REFUSED}
    try:
        truncated = int(value)
    except Exception:
        return {REFUSED}
    return {REFUSED, truncated} if 0 <= truncated <= UINT_MAX else {REFUSED}


# set_observatory(**keywords) and set_observatory(dict)


@hostile
@given(
    instances(),
    st.dictionaries(
        st.one_of(st.sampled_from(FIELDS), st.text(max_size=10)),
        st.one_of(numbers, anything_else),
        max_size=12,
    ),
)
def test_keywords_store_every_known_field_or_nothing(algorithm, keywords):
    before = snapshot(algorithm)
    result, error = attempt(algorithm.set_observatory, **keywords)
    known = {name: as_double(value) for name, value in keywords.items() if name in FIELDS}
    if REFUSED in known.values():
        assert_refused(error, RuntimeError, CAST_ERROR)
        assert snapshot(algorithm) == before
        return
    assert error is None and result is None
    observatory, record, observatory_set, record_set = before
    observatory |= {name: bits(number) for name, number in known.items()}
    assert snapshot(algorithm) == (observatory, record, observatory_set or bool(known), record_set)


class Name(str):
    pass


names = st.one_of(
    st.sampled_from(FIELDS),
    st.sampled_from(FIELDS).map(str.encode),
    st.sampled_from(FIELDS).map(Name),
    st.text(max_size=10),
    st.binary(max_size=10),
    st.one_of(st.integers(), st.none(), st.floats(), st.tuples(st.text(max_size=3))),
)


def as_name(key):
    """A text is taken as UTF-8, bytes byte for byte; nothing else names a field."""
    if isinstance(key, str):
        try:
            return key.encode()
        except UnicodeEncodeError:
            return REFUSED
    return bytes(key) if isinstance(key, bytes) else REFUSED


@hostile
@given(instances(), st.dictionaries(names, st.one_of(numbers, anything_else), max_size=12))
def test_dict_stores_every_known_field_or_nothing(algorithm, fields):
    before = snapshot(algorithm)
    result, error = attempt(algorithm.set_observatory, fields)
    converted = [(as_name(key), as_double(value)) for key, value in fields.items()]
    if any(REFUSED in pair for pair in converted):
        assert_unmatched(error)
        assert snapshot(algorithm) == before
        return
    assert error is None and result is None
    received = {}
    for key, number in converted:
        received.setdefault(key, number)  # the first spelling of a name wins
    known = {name: received[name.encode()] for name in FIELDS if name.encode() in received}
    observatory, record, observatory_set, record_set = before
    observatory |= {name: bits(number) for name, number in known.items()}
    assert snapshot(algorithm) == (observatory, record, observatory_set or bool(known), record_set)


class Mutating:
    """A value whose conversion changes the dict it is being read from."""

    def __init__(self, fields, change, error):
        self.fields, self.change, self.error = fields, change, error

    def __float__(self):
        self.change(self.fields)
        if self.error:
            raise self.error
        return 1.0


@pytest.mark.parametrize(
    "change",
    [
        dict.clear,
        lambda d: d.pop("latitude", None),
        lambda d: d.update({f"x{i}": 0.0 for i in range(64)}),
    ],
    ids=["clear", "pop", "grow"],
)
@pytest.mark.parametrize(
    "error", [None, TypeError("t"), Boom("b")], ids=["converts", "type error", "other error"]
)
def test_dict_changed_by_its_own_values_converts_as_passed(change, error):
    fields = {"latitude": 2.0, "longitude": None, "pressure": 3.0}
    fields["longitude"] = Mutating(fields, change, error)
    algorithm = Algorithm()
    result, raised = attempt(algorithm.set_observatory, fields)
    if error:
        assert_unmatched(raised)
        assert snapshot(algorithm) == ({}, [0] * 6, False, False)
    else:
        assert raised is None and result is None
        assert algorithm.get_observatory() == {"latitude": 2.0, "longitude": 1.0, "pressure": 3.0}


# set_local_datetime(six integers)


class Lying:
    """A sequence whose length changes from one question to the next."""

    def __init__(self, lengths, items):
        self.lengths, self.items, self.asked = list(lengths), items, 0

    def __len__(self):
        length = self.lengths[min(self.asked, len(self.lengths) - 1)]
        self.asked += 1
        if isinstance(length, Exception):
            raise length
        return length

    def __getitem__(self, index):
        if isinstance(self.items, Exception):
            raise self.items
        return self.items  # whatever the index: a sequence without end

    def __repr__(self):
        return f"Lying({self.lengths!r}, {self.items!r})"


class Failing(list):
    """A list whose item access fails from one index on."""

    def __init__(self, items, at, error):
        super().__init__(items)
        self.at, self.error = at, error

    def __getitem__(self, index):
        if index >= self.at:
            raise self.error
        return super().__getitem__(index)


item = st.one_of(
    ints,
    st.booleans(),
    ints.map(Indexy),
    st.floats(),
    st.floats().map(np.float64),
    st.floats(width=32).map(np.float32),
    st.integers(-(2**63), 2**63 - 1).map(np.int64),
    st.decimals(),
    st.fractions(),
    anything_else,
)
items = st.lists(st.one_of(st.integers(0, UINT_MAX), item), min_size=5, max_size=7)


@hostile
@given(instances(), items, st.sampled_from([list, tuple]))
def test_six_integers_are_stored_whole_or_not_at_all(algorithm, values, kind):
    before = snapshot(algorithm)
    result, error = attempt(algorithm.set_local_datetime, kind(values))
    accepted = [as_uint(value) for value in values]
    refused = len(values) != 6 or any(outcomes == {REFUSED} for outcomes in accepted)
    if error is not None:
        assert refused or any(REFUSED in outcomes for outcomes in accepted), repr(error)
        assert_unmatched(error)
        assert snapshot(algorithm) == before
        return
    assert result is None and not refused
    stored = Algorithm.get_local_datetime(algorithm)
    assert all(value in outcomes for value, outcomes in zip(stored, accepted, strict=True))
    assert snapshot(algorithm) == (before[0], stored, before[2], True)


@hostile
@given(
    instances(),
    st.lists(st.one_of(st.integers(-3, 40), st.sampled_from(RAISED)), min_size=1, max_size=4),
    st.one_of(st.integers(0, 255), st.sampled_from(RAISED)),
)
def test_sequences_that_lie_or_fail(algorithm, lengths, items):
    before = snapshot(algorithm)
    sequence = Lying(lengths, items)
    result, error = attempt(algorithm.set_local_datetime, sequence)
    # Each attempt at the conversion asks the length once and reads exactly that many
    # items; overload resolution makes up to two attempts, so two answers count.
    answers = [lengths[min(i, len(lengths) - 1)] for i in range(2)]
    if error is None:
        assert result is None and 6 in answers and not isinstance(items, Exception)
        assert snapshot(algorithm) == (before[0], [items] * 6, before[2], True)
        return
    for answer in answers:
        if isinstance(answer, Exception):
            assert error is answer
        elif answer < 0:
            assert isinstance(error, ValueError) and "__len__" in str(error)  # Python's own
        elif answer == 6:
            assert error is items
        else:
            continue
        break
    else:
        assert_unmatched(error)
    assert snapshot(algorithm) == before


@pytest.mark.parametrize("at", range(6))
@pytest.mark.parametrize("error", [IndexError("i"), Boom("b")], ids=["index error", "other"])
def test_errors_of_item_access_propagate(at, error):
    algorithm = Algorithm()
    algorithm.set_local_datetime([9] * 6)
    _, raised = attempt(algorithm.set_local_datetime, Failing(range(6), at, error))
    assert raised is error
    assert algorithm.get_local_datetime() == [9] * 6


# set_local_datetime(text)


def real_calendar_record(record):
    """Whether a record is a calendar date and time of day, years signed."""
    year = record[0] - 2**32 if record[0] >= 2**31 else record[0]
    month, day, hour, minute, second = record[1:]
    if not (1 <= month <= 12 and 0 <= hour <= 23 and 0 <= minute <= 59 and 0 <= second <= 59):
        return False
    # The proleptic Gregorian calendar repeats every 400 years.
    return 1 <= day <= calendar.monthrange(2000 + year % 400, month)[1]


surrogate = st.integers(0xD800, 0xDFFF).map(chr)
texts = st.one_of(
    st.text(),
    st.text(alphabet="0123456789-: .\t+Z\x00", max_size=40),
    st.tuples(st.text(max_size=8), surrogate, st.text(max_size=8)).map("".join),
    st.binary(),
)


@hostile
@given(instances(), texts)
def test_any_text_gives_a_calendar_record_or_is_mismatched(algorithm, text):
    before = snapshot(algorithm)
    result, error = attempt(algorithm.set_local_datetime, text)
    if isinstance(text, bytes) and len(text) == 6:
        assert error is None
        assert Algorithm.get_local_datetime(algorithm) == list(text), "six bytes are six integers"
        return
    if isinstance(text, str) and any(0xD800 <= ord(c) <= 0xDFFF for c in text):
        assert_unmatched(error)  # a lone surrogate is no UTF-8 text
    elif error is not None:
        assert_refused(error, ValueError)
        shown = text.decode() if isinstance(text, bytes) and is_utf8(text) else text
        if isinstance(shown, str) and "\x00" not in shown:
            assert str(error) == f"Mismatched datetime string: '{shown}'"
    else:
        assert result is None
        record = Algorithm.get_local_datetime(algorithm)
        assert real_calendar_record(record), f"{text!r} stored {record}"
        assert snapshot(algorithm) == (before[0], record, before[2], True)
        return
    assert snapshot(algorithm) == before


def is_utf8(data):
    try:
        data.decode()
    except UnicodeDecodeError:
        return False
    return True


@hostile
@given(
    instances(),
    st.datetimes(),
    st.sampled_from("Z\x00 \t+abc"),
    st.one_of(st.text(max_size=12), st.text(alphabet=surrogate, max_size=2)),
    st.booleans(),
)
def test_a_formatted_datetime_with_anything_after_it_is_read(algorithm, when, stop, tail, as_bytes):
    # Anything after the seconds is ignored once a character ends them.
    text = when.isoformat(sep=" ", timespec="seconds") + stop + tail
    if as_bytes or any(0xD800 <= ord(c) <= 0xDFFF for c in text):
        text = text.encode("utf-8", "surrogatepass")  # bytes go through byte for byte
    before = snapshot(algorithm)
    result, error = attempt(algorithm.set_local_datetime, text)
    assert error is None and result is None, f"{text!r}: {error!r}"
    record = [when.year, when.month, when.day, when.hour, when.minute, when.second]
    assert snapshot(algorithm) == (before[0], record, before[2], True)


@pytest.mark.parametrize("text", ["ab\x00cd", b"\xff", b"x\xff\x00"])
def test_mismatch_message_shows_the_whole_text(text):
    _, error = attempt(Algorithm().set_local_datetime, text)
    assert_refused(error, ValueError)
    shown = text.decode("utf-8", "backslashreplace") if isinstance(text, bytes) else text
    assert str(error) == f"Mismatched datetime string: '{shown}'"


# set_local_datetime(datetime, date or time)


class Stamp(dt.datetime):
    year = month = day = property(lambda self: 1 / 0)  # never consulted


class Day(dt.date):
    pass


class Hour(dt.time):
    pass


class HostileZone(dt.tzinfo):
    def utcoffset(self, when):
        raise Boom("utcoffset")

    dst = tzname = utcoffset


def wall_clock(when):
    """The fields as the object holds them, whatever its class makes of them."""
    if isinstance(when, dt.time):
        return dt.datetime.combine(dt.date(1970, 1, 1), when.replace(tzinfo=None))
    day = dt.date.fromordinal(dt.date.toordinal(when))
    if not isinstance(when, dt.datetime):
        return dt.datetime.combine(day, dt.time())
    clock = [
        getattr(dt.datetime, f).__get__(when) for f in ("hour", "minute", "second", "microsecond")
    ]
    return dt.datetime.combine(day, dt.time(*clock))


moments = st.one_of(
    st.datetimes(timezones=st.one_of(st.none(), st.timezones(), st.just(HostileZone()))),
    st.datetimes(
        min_value=EARLIEST - dt.timedelta(seconds=2), max_value=EARLIEST + dt.timedelta(seconds=2)
    ),
    st.datetimes(
        min_value=LATEST - dt.timedelta(seconds=2), max_value=LATEST + dt.timedelta(seconds=2)
    ),
    st.datetimes().map(lambda d: Stamp(*d.timetuple()[:6], d.microsecond)),
    st.sampled_from(
        [dt.datetime.min, dt.datetime.max, dt.date.min, dt.date.max, dt.time.min, dt.time.max]
    ),
    st.dates(),
    st.dates().map(lambda d: Day(d.year, d.month, d.day)),
    st.times(timezones=st.one_of(st.none(), st.just(HostileZone()))),
    st.times().map(lambda t: Hour(t.hour, t.minute, t.second, t.microsecond)),
)


@hostile
@given(instances(), moments)
def test_datetimes_give_their_wall_clock_or_are_out_of_range(algorithm, when):
    before = snapshot(algorithm)
    result, error = attempt(algorithm.set_local_datetime, when)
    naive = wall_clock(when)
    if not EARLIEST <= naive <= LATEST:
        assert_refused(error, ValueError, OUT_OF_RANGE)
        assert snapshot(algorithm) == before
        return
    assert error is None and result is None, f"{when!r}: {error!r}"
    record = [naive.year, naive.month, naive.day, naive.hour, naive.minute, naive.second]
    assert snapshot(algorithm) == (before[0], record, before[2], True)


# Arguments that no overload takes, for every method.


refused_argument = st.one_of(
    st.none(),
    st.integers(),
    st.floats(),
    st.complex_numbers(),
    st.dictionaries(st.text(max_size=3), st.integers(), max_size=3),
    st.sets(st.integers(), max_size=7),
    st.just(iter(range(6))),
    st.just(object()),
    st.lists(st.integers(0, 9), min_size=6, max_size=6).map(lambda v: v[:5] + [0.5]),
)
METHODS = [
    "has_set_observatory", "get_observatory", "has_set_local_datetime", "get_local_datetime",
    "calc_sun_position", "set_observatory", "set_local_datetime",
]  # fmt: skip


@hostile
@given(
    instances(),
    st.sampled_from(METHODS),
    st.lists(refused_argument, min_size=1, max_size=3),
    st.dictionaries(st.sampled_from(["x", "self", "arg0", "fields"]), refused_argument, max_size=2),
)
def test_arguments_no_overload_takes_are_refused(algorithm, method, args, kwargs):
    if method == "set_observatory" and len(args) == 1 and isinstance(args[0], dict) and not kwargs:
        args.append(None)  # a dict alone is taken
    before = snapshot(algorithm)
    _, error = attempt(getattr(Algorithm, method), algorithm, *args, **kwargs)
    assert_unmatched(error)
    assert snapshot(algorithm) == before


# Each registered function with the class its self must be an instance of.
REGISTERED = {f"Algorithm.{m}": (getattr(Algorithm, m), Algorithm) for m in METHODS} | {
    "Algorithm.name": (vars(Algorithm)["name"].fget, Algorithm),
    "SPACalculator.calc_sun_position": (SPACalculator.calc_sun_position, SPACalculator),
    "SPACalculator.name": (vars(SPACalculator)["name"].fget, SPACalculator),
}


OTHER_SELVES = [1, "x", object(), Overriding()]


@pytest.mark.parametrize(
    ("function", "target"),
    [
        (f, t)
        for f, (_, owner) in REGISTERED.items()
        for t in OTHER_SELVES
        if not isinstance(t, owner)
    ],
    # By type rather than repr, whose addresses differ between the processes
    # that collect the tests.
    ids=lambda value: repr(value) if isinstance(value, (str, int)) else type(value).__name__,
)
def test_methods_refuse_a_self_of_another_class(function, target):
    _, error = attempt(REGISTERED[function][0], target)
    assert_unmatched(error)


NONE_AS_SELF = [
    "Algorithm.has_set_observatory(None)",
    "Algorithm.get_observatory(None)",
    "Algorithm.has_set_local_datetime(None)",
    "Algorithm.get_local_datetime(None)",
    "Algorithm.calc_sun_position(None)",
    "Algorithm.set_observatory(None, {'longitude': 1.0})",
    "Algorithm.set_local_datetime(None, [1] * 6)",
    "Algorithm.set_local_datetime(None, '2020-01-01 00:00:00')",
    "Algorithm.name.fget(None)",
    "SPACalculator.calc_sun_position(None)",
    "vars(SPACalculator)['name'].fget(None)",
]


@pytest.mark.parametrize("call", NONE_AS_SELF)
def test_none_is_no_self(call):
    # In a child process, so that a null self would crash only the child.
    probe = (
        "from _vexo import Algorithm, SPACalculator\n"
        f"try:\n    {call}\nexcept TypeError as error:\n"
        "    assert 'incompatible function arguments' in str(error), error\n"
        "else:\n    raise SystemExit('accepted')\n"
    )
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr[-2000:]


@hostile
@given(
    st.sampled_from([Algorithm, SPACalculator, Overriding, Derived]),
    st.lists(refused_argument, min_size=1, max_size=2),
)
def test_constructors_take_no_arguments(cls, args):
    _, error = attempt(cls, *args)
    assert_refused(error, TypeError)
    assert "incompatible constructor arguments" in str(error)


# calc_sun_position of the calculator


def checked_ranges(observatory, record):
    """The inputs in the order the library checks them, each with whether it is in range."""
    year, month, day, hour, minute = [v - 2**32 if v >= 2**31 else v for v in record[:5]]
    second = record[5]
    o = observatory

    def inside(value, low, high, low_open=False, high_open=False):
        if not math.isfinite(value):
            return False
        above = value > low if low_open else value >= low
        below = value < high if high_open else value <= high
        return above and below

    return [
        ("Year", -2000 <= year <= 6000),
        ("Month", 1 <= month <= 12),
        ("Day", 1 <= day <= 31),
        ("Hour", 0 <= hour <= 23 or (hour == 24 and minute == 0 and second == 0)),
        ("Minute", 0 <= minute <= 59),
        ("Second", 0 <= second < 60),
        ("Delta_t", inside(o["delta_t"], -8000, 8000)),
        ("Timezone", inside(o["timezone"], -18, 18)),
        ("Longitude", inside(o["longitude"], -180, 180)),
        ("Latitude", inside(o["latitude"], -90, 90)),
        ("Elevation", inside(o["elevation"], -6500000, 1e11)),
        ("Pressure", inside(o["pressure"], 0, 5000)),
        ("Temperature", inside(o["temperature"], -273, 6000, low_open=True)),
        ("Atmos_Refract", inside(o["atmos_refract"], -5, 5)),
        ("Delta_ut1", inside(o["delta_ut1"], -1, 1, low_open=True, high_open=True)),
    ]


# Each field near and beyond its bounds, and anything at all.
BOUNDS = {
    "longitude": 180, "latitude": 90, "elevation": 6500000, "timezone": 18, "delta_ut1": 1,
    "delta_t": 8000, "pressure": 5000, "temperature": 6000, "atmos_refract": 5,
}  # fmt: skip


def mostly(usual, unusual):
    """`usual` nine times in ten: a calculation succeeds only when every input is in range."""
    return st.integers(0, 9).flatmap(lambda roll: unusual if roll == 0 else usual)


def field_values(name):
    bound = BOUNDS[name]
    edges = [bound, -bound, math.nextafter(bound, 0), math.nextafter(-bound, 0),
             math.nextafter(bound, math.inf), -273.0, 0.0, -0.0]  # fmt: skip
    return mostly(
        st.floats(-bound, bound),
        st.one_of(st.sampled_from(edges), st.floats(), st.floats(-2 * bound, 2 * bound)),
    )


record_items = st.one_of(
    st.integers(0, 61),
    st.sampled_from(
        [24, 2000, 6000, 6001, 2**31 - 1, 2**31, UINT_MAX - 1999, UINT_MAX - 2000, UINT_MAX]
    ),
)


RECORD_RANGES = [(1, 12), (1, 31), (0, 24), (0, 59), (0, 59)]


def records():
    """Six integers, each mostly inside its range, sometimes at or past an edge."""
    year = mostly(st.integers(-2000, 6000), record_items).map(lambda y: y % 2**32)
    return st.tuples(
        year, *(mostly(st.integers(low, high), record_items) for low, high in RECORD_RANGES)
    ).map(list)


def observatories():
    """Some of the fields, each near or past its bounds, or anything at all."""
    return st.sets(st.sampled_from(FIELDS), min_size=1).flatmap(
        lambda names: st.fixed_dictionaries({name: field_values(name) for name in names})
    )


@st.composite
def observations(draw):
    calculator = draw(st.sampled_from([SPACalculator, Derived]))()
    usually = mostly(st.just(True), st.just(False))
    if draw(usually):
        calculator.set_observatory(draw(observatories()))  # an empty dict leaves it unset
    if draw(usually):
        calculator.set_local_datetime(draw(records()))
    return calculator


@hostile
@given(observations(), st.sampled_from(["method", "base", "calculator"]))
def test_calculation_gives_a_position_or_names_the_first_bad_input(calculator, route):
    call = {
        "method": calculator.calc_sun_position,
        "base": lambda: Algorithm.calc_sun_position(calculator),
        "calculator": lambda: SPACalculator.calc_sun_position(calculator),
    }[route]
    before = snapshot(calculator)
    result, error = attempt(call)
    if not before[2]:
        assert_refused(error, RuntimeError, "Observatory is unset")
        assert snapshot(calculator) == before
        return
    if not before[3]:
        assert_refused(error, RuntimeError, "Local datetime is unset")
        assert snapshot(calculator) == before
        return
    # Either way the absent fields are filled in with zero and stay.
    filled = {name: bits(0.0) for name in FIELDS} | before[0]
    assert snapshot(calculator) == (filled, before[1], True, True)
    observatory = {name: 0.0 for name in FIELDS} | Algorithm.get_observatory(calculator)
    bad = [field for field, ok in checked_ranges(observatory, before[1]) if not ok]
    if bad:
        assert_refused(error, ValueError)
        assert str(error).startswith(f"{bad[0]} Not in valid range: "), (bad, str(error))
        return
    assert error is None, f"{before}: {error!r}"
    assert type(result) is list and len(result) == 3 and all(type(x) is float for x in result)
    zenith, azimuth, julian_day = result
    assert math.isfinite(zenith) and math.isfinite(julian_day)
    assert 0 <= azimuth < 360


# Overrides: results of any type, errors, recursion.


class Sequence:
    """A well-behaved sequence that is no list."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        if index >= len(self.items):
            raise IndexError(index)
        return self.items[index]


def as_doubles(result):
    """Any sequence but a text whose items all convert, item by item."""
    if (
        isinstance(result, (str, bytes))
        or not hasattr(type(result), "__getitem__")
        or isinstance(result, dict)
    ):
        return REFUSED
    converted = [as_double(item) for item in result]
    return REFUSED if REFUSED in converted else converted


positions = st.one_of(
    st.lists(st.one_of(st.floats(), st.integers(-(2**60), 2**60), numbers), max_size=5),
    st.lists(numbers, max_size=5).map(tuple),
    st.lists(st.floats(), max_size=5).map(Sequence),
    st.lists(st.floats(), max_size=5).map(np.array),
    st.integers(0, 5).map(range),
    st.binary(max_size=5).map(bytearray),
    st.text(max_size=3),
    st.binary(max_size=3),
    st.floats(),
    st.none(),
    st.sets(st.floats(), max_size=2),
    st.dictionaries(st.integers(), st.floats(), max_size=2),
    st.just(iter([1.0])),
)
texts_or_not = st.one_of(
    st.text(max_size=5),
    st.binary(max_size=5),
    st.binary(max_size=5).map(bytearray),
    st.integers(),
    st.none(),
    st.lists(st.text(max_size=2), max_size=2),
)


def helper(algorithm, base, operation):
    """A second function in between, so that the override is entered again."""
    if operation == "name":
        return vars(base)["name"].fget(algorithm)
    return base.calc_sun_position(algorithm)


behaviours = st.one_of(
    st.tuples(st.just("returns"), st.one_of(positions, texts_or_not)),
    st.tuples(st.just("raises"), st.sampled_from(RAISED)),
    st.tuples(st.just("recurses"), st.none()),
    st.tuples(st.just("is no function"), texts_or_not),
)


@hostile
@given(
    st.sampled_from([Algorithm, SPACalculator]),
    st.sampled_from(["calc_sun_position", "name"]),
    behaviours,
    st.data(),
)
def test_overrides_results_and_errors_reach_the_caller(base, operation, behaviour, data):
    kind, value = behaviour

    def override(self):
        if kind == "raises":
            raise value
        if kind == "recurses":
            return helper(self, base, operation)
        return value

    attribute = value if kind == "is no function" else override
    hostile_class = type("Hostile", (base,), {operation: attribute})
    algorithm = data.draw(instances(classes=(hostile_class,)))
    native = vars(base)["name"].fget if operation == "name" else base.calc_sun_position
    before = snapshot(algorithm)
    result, error = attempt(native, algorithm)
    assert snapshot(algorithm) == before
    if kind == "raises":
        assert error is value
    elif kind == "recurses":
        assert_refused(error, RecursionError)
    elif kind == "is no function":
        assert_refused(
            error,
            TypeError,
            f"Object of type '{type(value).__name__}' is not an instance of 'function'",
        )
    elif operation == "calc_sun_position":
        expected = as_doubles(value)
        if expected == REFUSED:
            assert_refused(error, RuntimeError, CAST_ERROR)
        else:
            assert error is None
            assert [bits(x) for x in result] == [bits(x) for x in expected]
    elif isinstance(value, str) and is_utf8(value.encode("utf-8", "surrogatepass")):
        assert result == value
    elif isinstance(value, bytes):
        if is_utf8(value):
            assert result == value.decode()
        else:
            assert_refused(error, UnicodeDecodeError)
    else:
        assert_refused(error, RuntimeError, CAST_ERROR)


@pytest.mark.parametrize("base", [Algorithm, SPACalculator])
@pytest.mark.parametrize(
    ("lengths", "expected"),
    [([3, 5], [7.0] * 3), ([2, 10**12], [7.0] * 2), ([0, ValueError("second")], [])],
    ids=["grows", "grows without end", "fails on the second question"],
)
def test_override_result_whose_length_changes_is_read_to_its_first_length(base, lengths, expected):
    class Lies(base):
        def calc_sun_position(self):
            return Lying(lengths, 7.0)

    assert base.calc_sun_position(Lies()) == expected


# Sequences of calls on one calculator


class OneCalculatorAgainstFreshOnes(RuleBasedStateMachine):
    """Whatever came before on an instance, a calculation gives what a fresh
    calculator set to the same state gives, and refused calls change nothing."""

    @initialize(cls=st.sampled_from([SPACalculator, Derived]))
    def create(self, cls):
        self.calculator = cls()

    @rule(fields=observatories(), by_keywords=st.booleans())
    def set_observatory(self, fields, by_keywords):
        if by_keywords:
            self.calculator.set_observatory(**fields)
        else:
            self.calculator.set_observatory(fields)

    @rule(
        name=st.sampled_from(FIELDS), value=anything_else.filter(lambda v: as_double(v) == REFUSED)
    )
    def refused_observatory(self, name, value):
        before = snapshot(self.calculator)
        _, error = attempt(self.calculator.set_observatory, **{name: 1.0, "latitude": value})
        assert_refused(error, RuntimeError, CAST_ERROR)
        assert snapshot(self.calculator) == before

    @rule(record=records())
    def set_local_datetime(self, record):
        self.calculator.set_local_datetime(record)

    @rule(
        text=st.sampled_from(["2003-10-17 12:30:30", "1999-12-31 23:59:59", "2003-02-30 00:00:00"])
    )
    def set_local_datetime_text(self, text):
        attempt(self.calculator.set_local_datetime, text)

    @rule()
    def calculate(self):
        fresh = SPACalculator()
        if self.calculator.has_set_observatory():
            fresh.set_observatory(self.calculator.get_observatory())
        if self.calculator.has_set_local_datetime():
            fresh.set_local_datetime(self.calculator.get_local_datetime())
        result, error = attempt(SPACalculator.calc_sun_position, self.calculator)
        expected, expected_error = attempt(fresh.calc_sun_position)
        assert repr(error) == repr(expected_error)
        assert result is None or [bits(x) for x in result] == [bits(x) for x in expected]
        assert snapshot(self.calculator) == snapshot(fresh)


TestOneCalculatorAgainstFreshOnes = OneCalculatorAgainstFreshOnes.TestCase
TestOneCalculatorAgainstFreshOnes.settings = settings(
    max_examples=100, stateful_step_count=25, deadline=None
)
