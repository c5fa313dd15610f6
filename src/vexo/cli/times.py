"""Time zones, local date-times and frequencies as the options give them."""

import datetime
import re
import zoneinfo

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
    try:
        stamp = pd.Timestamp(text)
    except (ValueError, TypeError) as error:
        raise BadInput(f"{option} {text!r} is no date-time: {error}") from None
    if stamp is pd.NaT:
        raise BadInput(f"{option} {text!r} is no date-time")
    if stamp.tzinfo is not None:
        return stamp.tz_convert(zone)
    problem = local_time_problem(zone, stamp.to_pydatetime(warn=False))
    if problem:
        raise BadInput(
            f"{option} {text!r} is no single instant in {zone}: {problem}; give the offset "
            'meant, such as "2024-10-27T02:30+01:00"'
        )
    return stamp.tz_localize(zone)


def parse_frequency(pd, text):
    try:
        offset = pd.tseries.frequencies.to_offset(text)
    except (ValueError, TypeError) as error:
        raise BadInput(f"--freq {text!r} is no pandas frequency: {error}") from None
    if offset.n <= 0:
        raise BadInput(f"--freq {text!r} does not step forward")
    return offset
