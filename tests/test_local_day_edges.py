"""The local day where a zone's clocks jump at midnight: it runs from the first
instant that exists at or after 00:00 of its date to the first of the next date,
whatever the jump (a whole skipped date, or the minutes by which a local mean time
gave way to a standard offset)."""

import zoneinfo

import numpy as np
import pandas as pd
import pytest

import vexo

ZONE_FORMS = {"name": str, "zoneinfo": zoneinfo.ZoneInfo}


@pytest.mark.parametrize("form", ZONE_FORMS)
@pytest.mark.parametrize(
    "zone, date, start, end",
    [
        # The date after each of these was skipped whole: the day ends where the
        # next existing date begins, 24 hours after it started.
        ("Pacific/Kiritimati", "1994-12-30", "1994-12-30T10:00", "1994-12-31T10:00"),
        ("Pacific/Apia", "2011-12-29", "2011-12-29T10:00", "2011-12-30T10:00"),
        # Days that begin inside a gap of 18 min 48 s, 30 min and 30 min.
        ("Asia/Dubai", "1920-01-01", "1919-12-31T20:18:48", "1920-01-01T20:00"),
        ("Africa/Lagos", "1919-09-01", "1919-08-31T23:30", "1919-09-01T23:00"),
        ("Pacific/Apia", "1950-01-01", "1950-01-01T11:30", "1950-01-02T11:00"),
    ],
)
def test_a_day_at_a_jump_of_the_clocks_runs_between_first_existing_instants(
    form, zone, date, start, end
):
    # Under a sun that stays up all day, the day's length is the day's own.
    days = pd.DatetimeIndex([f"{date} 12:00"]).tz_localize(ZONE_FORMS[form](zone))
    latitude = 85.0 if date[5:7] in ("06", "09") else -85.0
    frame = vexo.sun_events(days, latitude, 0.0)
    expected = np.datetime64(end, "ns") - np.datetime64(start, "ns")
    assert frame["day_length"].iloc[0] == pd.Timedelta(expected)
    # The same day at the site itself: its transit falls inside it.
    transit = frame["transit"].iloc[0].tz_convert(None).to_datetime64()
    assert np.datetime64(start) <= transit < np.datetime64(end)


@pytest.mark.parametrize("form", ZONE_FORMS)
@pytest.mark.parametrize(
    "zone, date, latitude, longitude, sunrise",
    [
        ("Pacific/Kiritimati", "1994-12-30", 1.87, -157.4, "06:31"),  # ephem: 06:31:20
        ("Pacific/Apia", "2011-12-29", -13.83, -171.76, "07:01"),
    ],
)
def test_the_day_before_a_skipped_date_has_its_events(
    form, zone, date, latitude, longitude, sunrise
):
    days = pd.DatetimeIndex([date]).tz_localize(ZONE_FORMS[form](zone))
    frame = vexo.sun_events(days, latitude, longitude)
    for name in ("sunrise", "transit", "sunset"):
        assert str(frame[name].iloc[0].date()) == date, name
    assert frame["sunrise"].iloc[0].strftime("%H:%M") == sunrise
    assert pd.Timedelta(hours=12) < frame["day_length"].iloc[0] < pd.Timedelta(hours=14)
