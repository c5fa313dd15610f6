"""Setting the local date-time from a "YYYY-MM-DD HH:MM:SS" text."""

import calendar
import datetime
import random

import pytest
from _vexo import Algorithm

EARLIER = [1999, 12, 31, 23, 59, 58]


@pytest.fixture
def seeded():
    """An instance already holding a record, to show what a failure leaves behind."""
    algorithm = Algorithm()
    algorithm.set_local_datetime(EARLIER)
    return algorithm


def stored(text):
    algorithm = Algorithm()
    assert algorithm.set_local_datetime(text) is None
    assert algorithm.has_set_local_datetime(), f"{text!r} stored without raising the flag"
    return algorithm.get_local_datetime()


@pytest.mark.parametrize(
    ("text", "record"),
    [
        ("2021-03-14 12:34:56", [2021, 3, 14, 12, 34, 56]),
        ("2021-3-4 5:6:7", [2021, 3, 4, 5, 6, 7]),
        ("+2021-03-14 12:34:56", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-1412:34:56", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14   12:34:56", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14\t\n 12:34:56", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14 12:34:56 ", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14 12:34:56Z", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14 12:34:56+08:00", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14 12:34:56.999", [2021, 3, 14, 12, 34, 56]),
        ("2021-03-14 12:34:0059", [2021, 3, 14, 12, 34, 59]),
        ("2021-03-14 12:34:000000000059", [2021, 3, 14, 12, 34, 59]),
        ("2021-03-14 12:34:5.9999999999", [2021, 3, 14, 12, 34, 6]),
        ("2021-03-14 12:34:5.99999999949", [2021, 3, 14, 12, 34, 5]),
        ("2021-03-14 12:34:59.999999999", [2021, 3, 14, 12, 34, 59]),
        ("2021-03-14 12:34:59.9999999999", [2021, 3, 14, 12, 34, 59]),
        ("2021-03-14 12:34:.", [2021, 3, 14, 12, 34, 0]),
        ("2020-02-29 00:00:00", [2020, 2, 29, 0, 0, 0]),
        ("2000-02-29 23:59:59", [2000, 2, 29, 23, 59, 59]),
        ("2021-12-31 23:59:59.5", [2021, 12, 31, 23, 59, 59]),
        # Either side of the span a nanosecond time point could hold.
        ("1677-09-21 00:12:43", [1677, 9, 21, 0, 12, 43]),
        ("1677-09-21 00:12:44", [1677, 9, 21, 0, 12, 44]),
        ("2262-04-11 23:47:16", [2262, 4, 11, 23, 47, 16]),
        ("2262-04-11 23:47:17", [2262, 4, 11, 23, 47, 17]),
        ("1500-01-01 00:00:00", [1500, 1, 1, 0, 0, 0]),
        ("5000-06-30 18:00:01", [5000, 6, 30, 18, 0, 1]),
        ("9999-12-31 23:59:59", [9999, 12, 31, 23, 59, 59]),
        ("0-01-01 00:00:00", [0, 1, 1, 0, 0, 0]),
        # The calculator reads the year's bits back as a signed number.
        ("-500-03-01 01:02:03", [2**32 - 500, 3, 1, 1, 2, 3]),
        ("-9999-12-31 23:59:59", [2**32 - 9999, 12, 31, 23, 59, 59]),
        ("-4-02-29 12:00:00", [2**32 - 4, 2, 29, 12, 0, 0]),
        ("21-3-4 5:6:7", [21, 3, 4, 5, 6, 7]),
    ],
)
def test_accepted_text(text, record):
    assert stored(text) == record, f"{text!r} stored the wrong record"


@pytest.mark.parametrize(
    "text",
    [
        "",
        " 2021-03-14 12:34:56",
        "2021-03-14T12:34:56",
        "2021-03-14 12:34",
        "2021-03-14 12:34:",
        "2021-03-14",
        "2021/03/14 12:34:56",
        "2021-03-14 12:34:567",
        "20210-03-14 12:34:56",
        "2021-03-14 -1:34:56",
        "2021-02-29 12:00:00",
        "2100-02-29 12:00:00",
        "2021-04-31 12:00:00",
        "2021-13-01 12:00:00",
        "2021-00-10 12:00:00",
        "2021-01-00 12:00:00",
        "2021-03-14 24:00:00",
        "2021-03-14 23:60:00",
        "2021-03-14 23:59:60",
        # Seconds too large for a nanosecond count wrap around inside the parser.
        "2021-03-14 12:34:9999999999",
        "2050-06-28 20:55:339804576179",
        "1500-01-01 00:00:99999999999.",
        "abcdef",
    ],
)
def test_rejected_text_changes_nothing(text, seeded):
    fresh = Algorithm()
    for algorithm, flag, record in ((fresh, False, [0] * 6), (seeded, True, EARLIER)):
        with pytest.raises(ValueError) as raised:
            algorithm.set_local_datetime(text)
        assert str(raised.value) == f"Mismatched datetime string: '{text}'"
        assert algorithm.get_local_datetime() == record, f"{text!r} overwrote the record"
        assert algorithm.has_set_local_datetime() is flag, f"{text!r} changed the flag"


@pytest.mark.parametrize("text", ["2021-03-14 12:34:56", "2021-3-4\t5:6:7.5Z", "1500-1-1 0:0:0"])
def test_bytes_read_like_text(text):
    assert stored(text.encode()) == stored(text)


def test_bytes_refusal_quotes_the_decoded_text():
    with pytest.raises(ValueError, match=r"^Mismatched datetime string: '2021-02-29 00:00:00'$"):
        Algorithm().set_local_datetime(b"2021-02-29 00:00:00")


def test_six_items_pick_the_overload_by_type():
    assert stored(b"\x07\xe5\x03\x0e\x0c\x22") == [7, 229, 3, 14, 12, 34], "bytes are six integers"
    with pytest.raises(ValueError, match="Mismatched datetime string: '2021-3'"):
        Algorithm().set_local_datetime("2021-3")


def random_text(rng, when):
    """A text for `when` in one of the spellings the format admits."""
    pad = rng.random() < 0.5
    two = "{:02}".format if pad else str
    year = ("+" if rng.random() < 0.1 else "") + ("{:04}".format if pad else str)(when.year)
    fraction = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 9)))
    seconds = two(when.second) + ("." + fraction if fraction else "")
    # Run together, an unpadded day would swallow the hour's first digit.
    gap = rng.choice(["", " ", "  ", "\t", "\n "][0 if pad else 1 :])
    tail = rng.choice(["", " ", "Z", "+05:30", " UTC"])
    date = f"{year}-{two(when.month)}-{two(when.day)}"
    return f"{date}{gap}{two(when.hour)}:{two(when.minute)}:{seconds}{tail}"


def test_random_texts_agree_with_the_calendar():
    rng = random.Random(20210314)
    span = (datetime.datetime.max - datetime.datetime.min).total_seconds()
    for _ in range(3000):
        when = datetime.datetime.min + datetime.timedelta(seconds=int(rng.random() * span))
        text = random_text(rng, when)
        record = [when.year, when.month, when.day, when.hour, when.minute, when.second]
        assert stored(text) == record, f"{text!r} disagrees with the calendar"
        last = calendar.monthrange(when.year, when.month)[1]
        beyond = f"{when.year:04}-{when.month:02}-{last + 1} 00:00:00"
        with pytest.raises(ValueError):
            Algorithm().set_local_datetime(beyond)
