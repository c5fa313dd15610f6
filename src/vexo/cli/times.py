"""Time zones, local date-times and frequencies as the options give them."""

import dataclasses
import datetime
import re
import sys
import warnings
import zoneinfo

import numpy as np

from vexo.cli.errors import BadInput

OFFSET_TEXT = re.compile(r"(?:UTC)?([+-])(\d{1,2})(?::?(\d{2}))?", re.IGNORECASE)


def parse_zone(text):
    """A tzinfo from an IANA zone name or an offset from UTC."""
    if text.upper() in ("UTC", "Z"):
        return datetime.timezone.utc
    offset = OFFSET_TEXT.fullmatch(text)
    if offset:
        sign, hours, minutes = offset.groups()
        delta = datetime.timedelta(hours=int(hours), minutes=int(minutes or 0))
        if delta > datetime.timedelta(hours=18) or int(minutes or 0) >= 60:
            raise BadInput(f"--tz offset {text!r} is no offset within 18 hours of UTC")
        return datetime.timezone(-delta if sign == "-" else delta)
    try:
        # ZoneInfo refuses absolute and non-normalised keys, so a name never
        # reaches a file outside the zone database.
        return zoneinfo.ZoneInfo(text)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):
        raise BadInput(
            f'--tz {text!r} is no time zone: give an IANA name such as "Europe/Paris", '
            'or an offset such as "UTC-07:00"'
        ) from None


# The one text form of every date and time option of the command: ISO 8601's
# calendar date, with hours and minutes, seconds and a decimal fraction of them
# if wanted, "T" or spaces between date and time, and an offset from UTC after
# the time. One or two digits a field, as the calculator's own text form has
# always taken them. Nothing else is read: "06/07/2025" is June or July by
# custom, and no guess is safe.
DATETIME_TEXT = re.compile(
    r"(?P<year>[+-]?\d{1,5})-(?P<month>\d{1,2})-(?P<day>\d{1,2})"
    r"(?:(?:T|\s+)(?P<hour>\d{1,2}):(?P<minute>\d{1,2})"
    r"(?::(?P<second>\d{1,2})(?:\.(?P<fraction>\d*))?)?"
    r"\s*(?P<offset>Z|[+-]\d{1,2}(?::?\d{2})?)?)?\s*",
    re.IGNORECASE,
)
DATETIME_FORMS = (
    '"YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", with an offset from UTC if '
    'wanted, as in "2024-06-21T12:00+02:00" or "2024-06-21T10:00Z"'
)
DATE_FORM = 'an ISO 8601 date, "YYYY-MM-DD", as in "2025-06-21"'
OFFSET_LIMIT = datetime.timedelta(hours=18)
FIELD_NAMES = ("year", "month", "day", "hour", "minute", "second")


@dataclasses.dataclass(frozen=True)
class LocalDateTime:
    """A date and time as an option gives it: six fields, the nanoseconds after
    the whole second, and the offset from UTC that the text gives (None where
    it gives none, and the time is local to the site's zone)."""

    fields: tuple
    nanoseconds: int
    offset: datetime.timedelta | None

    def datetime64(self):
        """The local date-time as a datetime64 in the coarsest unit that holds it
        exactly, so that years beyond what nanoseconds hold keep their seconds."""
        whole = datetime64_of(self.fields)
        for unit, size in (("s", 10**9), ("ms", 10**6), ("us", 10**3), ("ns", 1)):
            if self.nanoseconds % size == 0:
                return whole.astype(f"M8[{unit}]") + np.timedelta64(self.nanoseconds // size, unit)
        raise AssertionError("nanoseconds are whole")


def days_in_month(year, month):
    """Proleptic Gregorian, as every date of the command is."""
    if month == 2:
        return 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28
    return 30 if month in (4, 6, 9, 11) else 31


def parse_datetime(option, text):
    """The LocalDateTime of a date and time option, for any year, Python's or not."""
    match = DATETIME_TEXT.fullmatch(text)
    if not match:
        raise BadInput(f"{option} {text!r} is no date-time: give {DATETIME_FORMS}")
    fields = tuple(int(match[name] or 0) for name in FIELD_NAMES)
    year, month, day, hour, minute, second = fields
    fraction = match["fraction"] or ""
    problem = None
    if not 1 <= month <= 12:
        problem = f"month {month} is outside 1 to 12"
    elif not 1 <= day <= days_in_month(year, month):
        problem = f"day {day} is outside 1 to {days_in_month(year, month)} in that month"
    elif hour > 23 or minute > 59 or second > 59:
        problem = "the time of day is outside 00:00:00 to 23:59:59"
    elif len(fraction.rstrip("0")) > 9:
        problem = "a second has at most 9 decimals, to the nanosecond"
    if problem:
        raise BadInput(f"{option} {text!r} is no date-time: {problem}")
    nanoseconds = int(fraction.rstrip("0").ljust(9, "0")[:9])
    return LocalDateTime(fields, nanoseconds, parse_offset(option, text, match["offset"]))


def parse_local_datetime(option, text):
    """The six fields of a local date-time in whole seconds and its offset from UTC
    (None where the text gives none)."""
    moment = parse_datetime(option, text)
    if moment.nanoseconds:
        raise BadInput(f"{option} {text!r} is no date-time: the observation takes whole seconds")
    return moment.fields, moment.offset


def parse_date(option, text):
    """The year, month and day of a date option: the date alone, no time of day."""
    match = DATETIME_TEXT.fullmatch(text)
    if not match or match["hour"] is not None:
        raise BadInput(f"{option} {text!r} is no date: give {DATE_FORM}")
    return parse_datetime(option, text).fields[:3]


def parse_offset(option, text, offset):
    if offset is None:
        return None
    if offset.upper() == "Z":
        return datetime.timedelta(0)
    sign, digits = offset[0], offset[1:].replace(":", "")
    delta = datetime.timedelta(hours=int(digits[:-2] if len(digits) > 2 else digits))
    delta += datetime.timedelta(minutes=int(digits[-2:]) if len(digits) > 2 else 0)
    if delta > OFFSET_LIMIT or len(digits) > 2 and int(digits[-2:]) >= 60:
        raise BadInput(f"{option} {text!r}: {offset} is no offset within 18 hours of UTC")
    return -delta if sign == "-" else delta


def datetime64_of(fields):
    year, month, day, hour, minute, second = fields
    return np.datetime64(
        f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:{second:02d}", "s"
    )


def fields_of(stamp):
    """The six fields of a datetime64 in seconds; NumPy prints any year it holds."""
    match = DATETIME_TEXT.fullmatch(str(stamp))
    return tuple(int(match[name]) for name in ("year", "month", "day", "hour", "minute", "second"))


def in_zone(fields, offset, zone):
    """The local fields in `zone` of the instant that `fields` name at `offset` from
    UTC, and the zone's offset from UTC there in hours."""
    utc = datetime64_of(fields) - np.timedelta64(round(offset.total_seconds()), "s")
    if isinstance(zone, datetime.timezone):  # fixed: any year, Python's or not
        shift = zone.utcoffset(None)
        local = utc + np.timedelta64(round(shift.total_seconds()), "s")
        return fields_of(local), shift.total_seconds() / 3600
    try:
        aware = datetime.datetime(*fields_of(utc), tzinfo=datetime.timezone.utc).astimezone(zone)
    except (ValueError, OverflowError):
        raise BadInput(f"--tz {zone} needs a date-time from the year 1 to 9999") from None
    local = aware.replace(tzinfo=None)
    return fields_of(np.datetime64(local, "s")), aware.utcoffset().total_seconds() / 3600


def local_time_problem(zone, local):
    """Why a naive local datetime names no single instant in a zone, else None.

    The two folds of a time (PEP 495) differ only where the zone's offset changes:
    the earlier offset is the smaller one in a gap, the larger one in a repeat.
    """
    earlier = zone.utcoffset(local.replace(fold=0))
    later = zone.utcoffset(local.replace(fold=1))
    if earlier == later:
        return None
    if earlier < later:
        return "the clocks skip that time there"
    return "that time happens twice there, as the clocks go back"


def parse_instant(pd, option, text, zone):
    """The instant of a date and time option as a Timestamp in `zone`."""
    moment = parse_datetime(option, text)
    stamp = pd.Timestamp(moment.datetime64())
    if moment.offset is not None:
        utc = stamp - pd.Timedelta(moment.offset)
        return utc.tz_localize("UTC").tz_convert(zone)
    if isinstance(zone, datetime.timezone):  # fixed: any year, Python's or not
        return stamp.tz_localize(zone)
    if not 1 <= moment.fields[0] <= 9999:
        raise BadInput(f"--tz {zone} needs a date-time from the year 1 to 9999; {option} {text!r}")
    problem = local_time_problem(zone, stamp.to_pydatetime(warn=False))
    if problem:
        raise BadInput(
            f"{option} {text!r} is no single instant in {zone}: {problem}; give the offset "
            'meant, such as "2024-10-27T02:30+01:00"'
        )
    return stamp.tz_localize(zone)


FREQUENCY_EXAMPLES = (
    '"30s", "15min", "h", "6h", "D", "7D", "W-MON" (Mondays), "MS" (month starts) or "YS" '
    "(year starts)"
)


def parse_frequency(pd, text):
    """A pandas offset from --freq; pandas's own refusals and warnings, which quote
    its internals, become one line that says what to give."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            offset = pd.tseries.frequencies.to_offset(text)
        except (ValueError, TypeError):
            raise BadInput(
                f"--freq {text!r} is no pandas frequency: unknown frequency {text!r}; give a "
                f"count and a unit such as {FREQUENCY_EXAMPLES}"
            ) from None
    for warning in caught:
        print(f"vexo: --freq {text!r}: {warning.message}", file=sys.stderr)
    if offset.n <= 0:
        raise BadInput(f"--freq {text!r} does not step forward")
    return offset
