"""Every form of time a caller holds means the same instants and the same local
days, with the same limits and the same refusals: a tz-aware Timestamp, datetime,
Series or object array is the day of its own zone, as a DatetimeIndex of it is, and
an instant past what a unit's conversion holds is refused as given, not wrapped."""

import datetime as dt
import re
import zoneinfo

import numpy as np
import pandas as pd
import pytest

import vexo

PARIS = (48.85, 2.35)
DAY = pd.Timestamp("2025-06-21", tz="Europe/Paris")
# The same local midnight of Paris in each form: the day after the UTC date of that
# midnight, which is the 20th.
AWARE_FORMS = {
    "Timestamp": lambda: DAY,
    "Timestamp of a zoneinfo zone": lambda: DAY.tz_convert(zoneinfo.ZoneInfo("Europe/Paris")),
    "datetime of pytz": lambda: DAY.to_pydatetime(),
    "datetime of zoneinfo": lambda: dt.datetime(
        2025, 6, 21, tzinfo=zoneinfo.ZoneInfo("Europe/Paris")
    ),
    "Series": lambda: pd.Series([DAY]),
    "object array": lambda: np.array([DAY], dtype=object),
    "list of datetimes": lambda: [DAY.to_pydatetime()],
}
DAY_FUNCTIONS = {
    "sun_events": lambda dates: vexo.sun_events(dates, *PARIS),
    "sun_rise_set_transit": lambda dates: vexo.sun_rise_set_transit(dates, *PARIS),
    "sun_crossing_times": lambda dates: vexo.sun_crossing_times(dates, *PARIS, 6.0),
}


def _utc(value):
    """The UTC datetime64[ns] of one event, however it comes."""
    if isinstance(value, (pd.Series, pd.Index)):
        value = value.iloc[0] if isinstance(value, pd.Series) else value[0]
    if value is pd.NaT:
        return np.datetime64("NaT", "ns")
    if isinstance(value, pd.Timestamp):
        return value.tz_convert(None).to_datetime64()
    return np.asarray(value).reshape(-1)[0]


@pytest.mark.parametrize("function", DAY_FUNCTIONS)
@pytest.mark.parametrize("form", AWARE_FORMS)
def test_an_aware_time_gives_the_local_day_of_its_zone(form, function):
    expected = DAY_FUNCTIONS[function](pd.DatetimeIndex([DAY]))
    found = DAY_FUNCTIONS[function](AWARE_FORMS[form]())
    for name in expected.columns:
        if expected[name].dtype.kind == "M":
            assert np.array_equal(_utc(found[name]), _utc(expected[name]), equal_nan=True), name


@pytest.mark.parametrize("form", ["Timestamp", "datetime of pytz", "datetime of zoneinfo"])
def test_the_next_event_of_an_aware_instant_keeps_its_zone(form):
    instant = AWARE_FORMS[form]()
    found = vexo.sun_event(instant, *PARIS, "sunrise")
    expected = vexo.sun_event(pd.DatetimeIndex([DAY]), *PARIS, "sunrise").iloc[0]
    assert isinstance(found, dt.datetime)
    assert found == expected
    assert found.utcoffset() == dt.timedelta(hours=2)
    assert str(found.tzinfo) == "Europe/Paris"


def test_the_next_events_of_an_aware_series_keep_its_zone_and_index():
    times = pd.Series(pd.date_range("2025-06-21", periods=3, freq="D", tz="Europe/Paris"))
    times.index = ["a", "b", "c"]
    found = vexo.sun_event(times, *PARIS, "sunset")
    expected = vexo.sun_event(pd.DatetimeIndex(times), *PARIS, "sunset")
    assert list(found.index) == ["a", "b", "c"]
    assert str(found.dt.tz) == "Europe/Paris"
    assert (found.to_numpy() == expected.to_numpy()).all()


# Instants whose conversion to another unit wraps around int64.
FAR = {
    "int64's last day": np.array([np.iinfo(np.int64).max], "M8[D]"),
    "the year 300000": np.array(["300000-01-01"], "M8[D]"),
    "int64's last second": np.array([np.iinfo(np.int64).max], "M8[s]"),
    "the year -300000": np.array(["-300000-06-01T12:00"], "M8[m]"),
}
EVERY_FUNCTION = {
    "solar_position": ("time", lambda t: vexo.solar_position(t, 52.5, 13.4)),
    "sun_events": ("dates", lambda t: vexo.sun_events(t, 52.5, 13.4)),
    "sun_rise_set_transit": ("dates", lambda t: vexo.sun_rise_set_transit(t, 52.5, 13.4)),
    "sun_crossing_times": ("dates", lambda t: vexo.sun_crossing_times(t, 52.5, 13.4, 6.0)),
    "sun_event": ("time", lambda t: vexo.sun_event(t, 52.5, 13.4, "sunrise")),
    "crossing_times": (
        "lower",
        lambda t: vexo.events.crossing_times(t, t, 52.5, 13.4, angle=0.0),
    ),
    "interval_solar_position": (
        "time",
        lambda t: vexo.interval_solar_position(t, 52.5, 13.4, freq="1h"),
    ),
}


@pytest.mark.parametrize("function", EVERY_FUNCTION)
@pytest.mark.parametrize("far", FAR)
def test_an_instant_that_a_conversion_would_wrap_is_refused_as_given(far, function):
    name, call = EVERY_FUNCTION[function]
    time = FAR[far]
    message = f"{name} out of range: years -2000 to 6000; got {time[0]} at index 0"
    with pytest.raises(ValueError, match=re.escape(message)):
        call(time)


def test_an_interval_that_starts_before_what_nanoseconds_hold_names_that_limit():
    # Its label lies in the years of the algorithm; its start, an hour earlier, does
    # not lie in those of datetime64[ns].
    label = np.array(["1677-09-21T00:30"], "M8[ns]")
    with pytest.raises(ValueError, match="1677-09-21T00:12:43.145224193") as raised:
        vexo.interval_solar_position(label, 45.0, 10.0, freq="1h")
    assert "-2000 to 6000" not in str(raised.value)
    # In a coarser unit the same interval is computed.
    coarse = vexo.interval_solar_position(label.astype("M8[s]"), 45.0, 10.0, freq="1h")
    assert np.isfinite(coarse["mean_cos_zenith"]).all()


def test_no_output_asked_for_is_refused():
    with pytest.raises(ValueError, match="outputs: no output asked for"):
        vexo.solar_position(np.datetime64("2024-01-01T12:00"), 0.0, 0.0, outputs=[])


def _with_nat(index):
    return index.insert(3, pd.NaT)


OBJECT_ARRAYS = {
    "aware, with NaT": lambda: _with_nat(
        pd.date_range("2024-03-30", periods=49, freq="37min", tz="Europe/Paris")
    ),
    "seconds": lambda: pd.date_range(
        "2024-03-30", periods=50, freq="37min", tz="Asia/Kolkata"
    ).as_unit("s"),
    "naive": lambda: pd.date_range("2024-03-30", periods=50, freq="37min"),
    "years nanoseconds do not hold": lambda: pd.DatetimeIndex(
        np.arange(np.datetime64("2500-01-01"), np.datetime64("2500-03-02"))
    ).tz_localize("UTC"),
}


@pytest.mark.parametrize("form", ["array", "2-D array", "list"])
@pytest.mark.parametrize("times", OBJECT_ARRAYS)
def test_timestamps_as_objects_are_the_instants_of_their_index(times, form):
    index = OBJECT_ARRAYS[times]()
    objects = index.to_numpy(dtype=object)
    given = {"array": objects, "2-D array": objects.reshape(2, -1), "list": list(objects)}[form]
    expected = vexo.solar_position(index, 48.85, 2.35, outputs=["zenith"])["zenith"].to_numpy()
    found = vexo.solar_position(given, 48.85, 2.35, outputs=["zenith"])["zenith"]
    assert np.array_equal(np.reshape(found, -1), expected, equal_nan=True)


def test_timestamps_of_several_units_zones_and_types_are_their_own_instants():
    paris = pd.Timestamp("2025-06-21 12:00:00.000000001", tz="Europe/Paris")
    items = [
        paris,
        paris.floor("s").as_unit("s"),
        pd.Timestamp("2025-06-21 06:00", tz="America/New_York"),
        pd.Timestamp("2025-06-21 10:00"),
        dt.datetime(2025, 6, 21, 12, tzinfo=zoneinfo.ZoneInfo("Europe/Paris")),
        None,
    ]
    found = vexo.solar_position(np.array(items, dtype=object), 48.85, 2.35, outputs=["zenith"])
    one_by_one = [
        np.nan
        if item is None
        else vexo.solar_position(item, 48.85, 2.35, outputs=["zenith"])["zenith"]
        for item in items
    ]
    assert np.array_equal(found["zenith"], np.array(one_by_one, dtype=float), equal_nan=True)


def test_the_local_days_of_times_of_several_zones_are_refused():
    items = np.array(
        [
            pd.Timestamp("2025-06-21", tz="Europe/Paris"),
            pd.Timestamp("2025-06-21", tz="Asia/Tokyo"),
        ],
        dtype=object,
    )
    with pytest.raises(
        ValueError, match=r"dates holds times of more than one zone \(Europe/Paris, Asia/Tokyo\)"
    ):
        vexo.sun_events(items, *PARIS)
