"""The next and previous sun event from any instant (vexo.sun_event) where the sun
spends days or months on one side of a threshold: polar nights and days, white
nights, a crossing that the sun makes on one day a year. Each answer must be the
first crossing (the last, looking back) of a scan of the engine's own positions."""

import numpy as np
import pandas as pd
import pytest

import vexo

SUNRISE = -(0.26667 + 0.5667)
CROSSINGS = {
    "sunrise": ("rising", SUNRISE),
    "sunset": ("setting", SUNRISE),
    "civil_dawn": ("rising", -6.0),
    "civil_dusk": ("setting", -6.0),
    "nautical_dawn": ("rising", -12.0),
    "nautical_dusk": ("setting", -12.0),
    "astronomical_dawn": ("rising", -18.0),
    "astronomical_dusk": ("setting", -18.0),
    "transit": ("transit", None),
    "antitransit": ("antitransit", None),
}
STEP = np.timedelta64(10, "m")
SPAN = np.timedelta64(400, "D")
ONE_SECOND = np.timedelta64(1, "s")


def _sites():
    """Starts on 1 December and 1 June of four years, each with a few latitudes
    from 60 to 90 degrees of either hemisphere: a sample, with the latitudes whose
    seasons the day-by-day search once stepped over."""
    rng = np.random.default_rng(31)
    starts, latitudes, longitudes = [], [], []
    for year in range(2024, 2028):
        for month in ("06", "12"):
            start = np.datetime64(f"{year}-{month}-01T00:00", "s")
            drawn = rng.uniform(60.0, 90.0, 4) * rng.choice([-1.0, 1.0], 4)
            for latitude in [*drawn, 61.25, -72.5, 78.22, 90.0 if month == "06" else -90.0]:
                starts.append(start)
                latitudes.append(float(latitude))
                longitudes.append(float(rng.uniform(-180.0, 180.0)))
    return np.array(starts), np.array(latitudes), np.array(longitudes)


@pytest.fixture(scope="module")
def scans():
    """The engine's elevation and hour angle every ten minutes for 400 days either
    side of each start."""
    starts, latitudes, longitudes = _sites()
    offsets = np.arange(-SPAN, SPAN + STEP, STEP)
    instants = starts[:, None] + offsets[None, :]
    position = vexo.solar_position(
        instants, latitudes[:, None], longitudes[:, None], outputs=["elevation", "hour_angle"]
    )
    return starts, latitudes, longitudes, instants, position


def _signal(kind, threshold, elevation, hour_angle):
    """A quantity whose sign turns from negative to positive exactly where the event
    happens, and nowhere else between samples ten minutes apart."""
    if kind == "rising":
        return elevation - threshold
    if kind == "setting":
        return threshold - elevation
    if kind == "transit":
        return np.where(np.abs(hour_angle) < 90.0, hour_angle, np.nan)
    return np.where(np.abs(hour_angle) > 90.0, -np.sign(hour_angle), np.nan)


def _is_event(kind, threshold, latitude, longitude, instant):
    """Whether the event happens within a second of the instant."""
    around = np.array([instant - ONE_SECOND, instant + ONE_SECOND])
    position = vexo.solar_position(around, latitude, longitude, outputs=["elevation", "hour_angle"])
    before, after = _signal(kind, threshold, position["elevation"], position["hour_angle"])
    return before < 0.0 <= after


@pytest.mark.parametrize("direction", ["next", "previous"])
@pytest.mark.parametrize("event", CROSSINGS)
def test_each_event_is_the_first_crossing_of_a_scan(scans, event, direction):
    starts, latitudes, longitudes, instants, position = scans
    kind, threshold = CROSSINGS[event]
    found = vexo.sun_event(starts, latitudes, longitudes, event, next_or_previous=direction)
    signal = _signal(kind, threshold, position["elevation"], position["hour_angle"])
    turns = (signal[:, :-1] < 0.0) & (signal[:, 1:] >= 0.0)
    middle = instants.shape[1] // 2
    for row, answer in enumerate(found):
        where = (
            f"{event} {direction} from {starts[row]} at {latitudes[row]:.4f}, {longitudes[row]:.4f}"
        )
        if direction == "next":
            ahead = np.nonzero(turns[row, middle:])[0]
            first = None if ahead.size == 0 else instants[row, middle + ahead[0] + 1]
            assert first is None or answer <= first + ONE_SECOND, f"{where}: {answer}, scan {first}"
            assert np.isnat(answer) or answer > starts[row], where
        else:
            behind = np.nonzero(turns[row, :middle])[0]
            last = None if behind.size == 0 else instants[row, behind[-1]]
            assert last is None or answer >= last - ONE_SECOND, f"{where}: {answer}, scan {last}"
            assert np.isnat(answer) or answer < starts[row], where
        if np.isnat(answer):
            # Within the 400 days searched, which the scan covers.
            assert (first if direction == "next" else last) is None, f"{where}: NaT"
        else:
            instant = answer.astype("datetime64[ms]")
            assert _is_event(kind, threshold, latitudes[row], longitudes[row], instant), (
                f"{where}: {answer} is no such event"
            )


@pytest.mark.parametrize(
    "time, latitude, longitude, event, direction, expected",
    [
        # White nights end: the first night with astronomical twilight.
        ("2024-08-12", 61.25, 0.0, "astronomical_dusk", "next", "2024-08-24T23:43:50"),
        # The first sunrise after a polar night.
        ("2025-12-01", 72.5, 15.0, "sunrise", "next", "2026-01-28T10:37:17"),
    ],
)
def test_the_first_event_of_a_season_is_not_stepped_over(
    time, latitude, longitude, event, direction, expected
):
    found = vexo.sun_event(
        np.datetime64(time, "ns"), latitude, longitude, event, next_or_previous=direction
    )
    assert abs(found - np.datetime64(expected, "ns")) < ONE_SECOND


def test_a_zone_keeps_the_previous_sunset_of_its_polar_night():
    times = pd.DatetimeIndex(["2025-12-01"], tz="Europe/Oslo")
    found = vexo.sun_event(times, 78.22, 15.65, "sunset", next_or_previous="previous")
    assert abs(
        found.iloc[0] - pd.Timestamp("2025-10-26 11:47:34", tz="Europe/Oslo")
    ) < pd.Timedelta("1s")


@pytest.mark.parametrize("kind", ["rising", "setting"])
def test_a_crossing_of_one_day_a_year_near_the_nadir_is_found(kind):
    # At the equator the sun passes within 0.1 degrees of the nadir only on the
    # night of the equinox, for a minute.
    found = vexo.sun_event(np.datetime64("2024-01-01", "ns"), 0.0, 0.0, (kind, -89.9))
    expected = vexo.sun_crossing_times(np.array(["2024-03-20"], "M8[ns]"), 0.0, 0.0, -89.9)[kind][0]
    assert not np.isnat(expected)
    assert abs(found - expected) < np.timedelta64(10, "ms")
