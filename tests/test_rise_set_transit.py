"""vexo.solar.record_rise_set_transit: the record's sunrise, transit and sunset of
each local day, as instants in the dates' own zone."""

import datetime as dt
import zoneinfo

import numpy as np
import pandas as pd
import pytest
import spa_reference

import vexo

GOLDEN = dict(latitude=39.742476, longitude=-105.1786)


def local_hours(stamps: pd.Series, day: pd.Timestamp) -> np.ndarray:
    """Hours after the local midnight of day, at day's own UTC offset."""
    midnight = day.tz_localize(None).normalize()
    offset = day.utcoffset()
    wall = stamps.dt.tz_convert("UTC").dt.tz_localize(None) + offset
    return ((wall - midnight) / pd.Timedelta(hours=1)).to_numpy()


def test_published_example():
    day = pd.DatetimeIndex(["2003-10-17"]).tz_localize(dt.timezone(dt.timedelta(hours=-7)))
    frame = vexo.solar.record_rise_set_transit(day, **GOLDEN, delta_t=67)
    assert list(frame.columns) == ["sunrise", "sunset", "transit"]
    assert frame.index is day
    expected = {"sunrise": "06:12:43.44", "transit": "11:46:04.96", "sunset": "17:20:19.20"}
    for column, clock in expected.items():
        stamp = frame[column].iloc[0]
        assert stamp.tz == day.tz
        assert abs(stamp - pd.Timestamp(f"2003-10-17 {clock}", tz=day.tz)) < pd.Timedelta("5ms")


@pytest.mark.parametrize(
    "zone, latitude, longitude",
    [
        ("America/Denver", 39.742476, -105.1786),
        ("Australia/Adelaide", -34.9285, 138.6007),
        ("Asia/Kathmandu", 27.7172, 85.3240),
        ("Pacific/Kiritimati", 1.87, -157.4),  # UTC+14, far from its longitude's own time
        ("Europe/Oslo", 69.65, 18.96),  # polar day and night
    ],
)
def test_each_day_agrees_with_the_record_for_its_zone_and_offset(zone, latitude, longitude):
    # A year of days across both daylight saving changes.
    days = pd.date_range("2024-01-01", "2024-12-31", freq="3D", tz=zone)
    delta_t = np.linspace(60.0, 75.0, len(days))
    frame = vexo.solar.record_rise_set_transit(days, latitude, longitude, delta_t=delta_t)
    for k, day in enumerate(days):
        expected = spa_reference.rise_set_transit(
            day.year,
            day.month,
            day.day,
            day.utcoffset().total_seconds() / 3600,
            latitude,
            longitude,
            delta_t[k],
            0.5667,
        )
        row = frame.iloc[[k]]
        got = [local_hours(row[column], day)[0] for column in ("sunrise", "transit", "sunset")]
        for name, value, hours in zip(("sunrise", "transit", "sunset"), got, expected):
            if np.isnan(hours):
                assert np.isnan(value), (day, name)
            else:
                # One nanosecond of rounding to a Timestamp is 2.8e-13 hours.
                assert value == pytest.approx(hours, abs=1e-11), (day, name)
    assert all(str(frame[name].dt.tz) == zone for name in frame.columns)


def test_no_rise_or_set_gives_nat_and_transit_remains():
    days = pd.date_range("2024-06-21", periods=1, tz="UTC").append(
        pd.date_range("2024-12-21", periods=1, tz="UTC")
    )
    frame = vexo.solar.record_rise_set_transit(days, 80.0, 15.0, delta_t=69)
    assert frame["sunrise"].isna().all() and frame["sunset"].isna().all()
    assert frame["transit"].notna().all()


def test_dates_as_naive_index_or_date_objects_are_utc_days():
    naive = pd.DatetimeIndex(["2024-03-20", "2024-09-22"])
    frame = vexo.solar.record_rise_set_transit(naive, 0.0, 0.0, delta_t=69)
    assert str(frame["transit"].dt.tz) == "UTC"
    assert frame["transit"].iloc[0].date() == dt.date(2024, 3, 20)
    objects = vexo.solar.record_rise_set_transit(
        [dt.date(2024, 3, 20), dt.date(2024, 9, 22)], 0.0, 0.0, delta_t=69
    )
    assert objects.equals(frame.set_axis(objects.index))


def test_nat_date_gives_a_row_of_nat():
    days = pd.DatetimeIndex(["2024-01-01", None, "2024-01-03"]).tz_localize("Europe/Paris")
    frame = vexo.solar.record_rise_set_transit(days, 48.85, 2.35)
    assert frame.iloc[1].isna().all()
    assert frame.iloc[[0, 2]].notna().all().all()


def test_sites_per_date_and_default_delta_t():
    days = pd.date_range("2024-05-01", periods=3, freq="D", tz="UTC")
    latitudes = np.array([10.0, 40.0, 60.0])
    frame = vexo.solar.record_rise_set_transit(days, latitudes, 0.0)
    for k in range(3):
        one = vexo.solar.record_rise_set_transit(
            days[k : k + 1], latitudes[k], 0.0, delta_t=vexo.delta_t(days[k : k + 1])
        )
        assert frame.iloc[[k]].equals(one)


def test_agrees_with_pvlib_to_a_tenth_of_a_second():
    pvlib = pytest.importorskip("pvlib")
    days = pd.date_range("2024-01-01", periods=12, freq="MS", tz="America/Denver")
    ours = vexo.solar.record_rise_set_transit(days, **GOLDEN, delta_t=69)
    theirs = pvlib.solarposition.sun_rise_set_transit_spa(days, **GOLDEN, delta_t=69)
    for column in ours.columns:
        # Both compute the events of the UT day from 0 UT of the date; pvlib dates each
        # event on that UT day, the record gives its clock time on the local date, so
        # a summer sunset after 0 UT lands a day apart. Their clock times agree;
        # pvlib's rise and set take a fixed -0.8333 degrees, ours the record's -0.83337.
        apart = (ours[column] - theirs[column]) % pd.Timedelta(days=1)
        apart = np.minimum(apart, pd.Timedelta(days=1) - apart)
        assert apart.max() < pd.Timedelta("100ms"), column


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (dict(latitude=-91.0), ValueError, "latitude out of range: -90 to 90 degrees; got -91.0"),
        (dict(longitude=[0, 0, 190]), ValueError, "longitude out of range.*got 190.0 at index 2"),
        (dict(delta_t=np.nan), ValueError, "delta_t out of range: -8000 to 8000 seconds; got nan"),
        (dict(atmos_refract=6), ValueError, "atmos_refract out of range: -5 to 5 degrees"),
        (dict(latitude=[10.0, 20.0]), ValueError, "one value per date"),
        (dict(latitude=np.zeros((3, 1))), ValueError, "one value per date"),
        (dict(dates="2024-01-01"), TypeError, "dates must be"),
        (
            dict(dates=np.full((2, 2), np.datetime64("2024-01-01", "s"))),
            ValueError,
            r"dates must be one-dimensional, not of shape \(2, 2\)",
        ),
        (
            dict(dates=[dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc), dt.datetime(2024, 1, 2)]),
            ValueError,
            "dates must be all naive .UTC. or all in one time zone.*UTC and naive dates",
        ),
        (
            dict(
                dates=[
                    dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc),
                    dt.datetime(2024, 1, 1, tzinfo=zoneinfo.ZoneInfo("Asia/Tokyo")),
                ]
            ),
            ValueError,
            "dates must be all naive .UTC. or all in one time zone.*Asia/Tokyo, UTC",
        ),
        (dict(dates=[dt.date(2024, 1, 1), "someday"]), ValueError, "dates could not be read"),
        (dict(threads=0), ValueError, "threads must be 1 or more"),
        (dict(threads=-(2**63)), ValueError, "threads must be 1 or more"),
        (dict(threads="4"), TypeError, "threads must be an integer"),
    ],
)
def test_bad_arguments_are_refused_clearly(arguments, error, message):
    call = dict(
        dates=pd.date_range("2024-01-01", periods=3, tz="UTC"), latitude=40.0, longitude=0.0
    )
    call.update(arguments)
    with pytest.raises(error, match=message):
        vexo.solar.record_rise_set_transit(**call)


def test_dates_outside_the_years_of_the_algorithm_are_refused():
    days = pd.DatetimeIndex(np.array(["2024-01-01", "6001-01-01"], dtype="datetime64[s]"))
    with pytest.raises(ValueError, match="dates out of range: years -2000 to 6000; got 6001"):
        vexo.solar.record_rise_set_transit(days, 40.0, 0.0, delta_t=69)


@pytest.mark.parametrize(
    "day, unit",
    [
        ("1500-06-21", "s"),
        ("3000-06-21", "s"),
        ("-1000-03-01", "s"),
        ("5999-12-31", "ms"),
        ("1600-01-01", "us"),
        ("1677-09-22", "ns"),  # the first whole day nanoseconds hold
        ("2262-04-10", "ns"),
    ],
)
def test_days_outside_the_nanosecond_years_keep_their_own_dates(day, unit):
    zone = dt.timezone(dt.timedelta(hours=2))
    days = pd.DatetimeIndex(np.array([day], dtype=f"datetime64[{unit}]")).tz_localize(zone)
    frame = vexo.solar.record_rise_set_transit(days, 40.0, 10.0, delta_t=60)
    year, month, date = (int(part) for part in day.rsplit("-", 2))
    expected = spa_reference.rise_set_transit(year, month, date, 2.0, 40.0, 10.0, 60.0, 0.5667)
    for column, hours in zip(("sunrise", "transit", "sunset"), expected):
        # One microsecond of rounding is 2.8e-10 hours.
        assert local_hours(frame[column], days[0])[0] == pytest.approx(hours, abs=1e-9), column


def test_an_event_past_the_nanosecond_years_is_refused_not_wrapped():
    days = pd.DatetimeIndex(["2262-04-11"]).tz_localize(dt.timezone(dt.timedelta(hours=-10)))
    with pytest.raises(ValueError, match="sunrise of 2262-04-11.*outside the years 1677 to 2262"):
        vexo.solar.record_rise_set_transit(days, 40.0, 0.0, delta_t=60)
    frame = vexo.solar.record_rise_set_transit(days.as_unit("s"), 40.0, 0.0, delta_t=60)
    assert frame["sunrise"].iloc[0] > pd.Timestamp("2262-04-11 23:47:17", tz="UTC")


@pytest.mark.parametrize("threads", [1, 256, 2**31, 2**64])
def test_any_positive_thread_count_gives_the_same_events(threads):
    days = pd.date_range("2024-01-01", periods=400, freq="D", tz="Europe/Madrid")
    frame = vexo.solar.record_rise_set_transit(days, 40.4, -3.7, delta_t=69, threads=threads)
    assert frame.equals(vexo.solar.record_rise_set_transit(days, 40.4, -3.7, delta_t=69))


@pytest.mark.parametrize("hours, minutes", [(18, 1), (-18, -1), (23, 0)])
def test_a_zone_offset_beyond_18_hours_is_named_with_its_range(hours, minutes):
    zone = dt.timezone(dt.timedelta(hours=hours, minutes=minutes))
    days = pd.DatetimeIndex(["2024-01-01", "2024-01-02"]).tz_localize(zone)
    offset = hours + minutes / 60
    message = f"time zone offset out of range: -18 to 18 hours; got {offset!r} at index 0"
    with pytest.raises(ValueError, match=message + r" \(of the date 2024-01-01T00:00"):
        vexo.solar.record_rise_set_transit(days, 40.0, 0.0, delta_t=69)


@pytest.mark.parametrize("hours", [18, -18])
def test_zone_offsets_of_18_hours_are_computed(hours):
    days = pd.DatetimeIndex(["2024-01-01"]).tz_localize(dt.timezone(dt.timedelta(hours=hours)))
    assert vexo.solar.record_rise_set_transit(days, 40.0, 0.0, delta_t=69).notna().all().all()


@pytest.mark.parametrize("code", [1, 2, 3, 7, 8, 9, 10, 16])
def test_every_refusal_of_the_engine_is_named(code, monkeypatch):
    monkeypatch.setattr(vexo.solar._engine, "rise_set_transit", lambda *arguments: (code, 1))
    days = pd.date_range("2024-01-01", periods=2, tz="UTC")
    with pytest.raises(ValueError) as refused:
        vexo.solar.record_rise_set_transit(days, 40.0, 0.0)
    assert " out of range: " in str(refused.value) and "at index 1" in str(refused.value)
    assert "code" not in str(refused.value)


def test_dates_of_one_zone_in_a_list_and_naive_dates_outside_the_nanosecond_years():
    zone = zoneinfo.ZoneInfo("Europe/Madrid")
    days = pd.DatetimeIndex(["2024-01-15", "2024-07-15"]).tz_localize(zone)
    listed = vexo.solar.record_rise_set_transit(list(days.to_pydatetime()), 40.4, -3.7, delta_t=69)
    assert listed.equals(vexo.solar.record_rise_set_transit(days, 40.4, -3.7, delta_t=69))
    old = [dt.date(1500, 6, 21), dt.datetime(3000, 6, 21, 12)]
    frame = vexo.solar.record_rise_set_transit(old, 40.0, 10.0, delta_t=60)
    expected = vexo.solar.record_rise_set_transit(
        pd.DatetimeIndex(np.array(["1500-06-21", "3000-06-21T12"], dtype="datetime64[s]")),
        40.0,
        10.0,
        delta_t=60,
    )
    assert frame.equals(expected.set_axis(frame.index))


def test_masked_dates_give_rows_of_nat():
    dates = np.array(["2024-01-01", "2024-01-02", "2024-01-03"], dtype="datetime64[s]")
    masked = np.ma.masked_array(dates, mask=[False, True, False])
    frame = vexo.solar.record_rise_set_transit(masked, 40.0, 0.0, delta_t=69)
    assert frame.iloc[1].isna().all()
    whole = vexo.solar.record_rise_set_transit(pd.DatetimeIndex(dates), 40.0, 0.0, delta_t=69)
    assert frame.iloc[[0, 2]].equals(whole.iloc[[0, 2]])
