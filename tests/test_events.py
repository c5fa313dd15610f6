"""Sun events of the local day (vexo.sun_events and its relatives): each event is the
exact crossing of the engine's own positions, lies on its own local day, and agrees
with an independent ephemeris (PyEphem, the sun's centre, airless) on the instant
and on the days it occurs."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest

import vexo
import vexo._local_days
import vexo.events

SUNRISE = -(0.26667 + 0.5667)
THRESHOLDS = {
    "sunrise": SUNRISE,
    "sunset": SUNRISE,
    "civil_dawn": -6.0,
    "civil_dusk": -6.0,
    "nautical_dawn": -12.0,
    "nautical_dusk": -12.0,
    "astronomical_dawn": -18.0,
    "astronomical_dusk": -18.0,
}
RISING = {"sunrise", "civil_dawn", "nautical_dawn", "astronomical_dawn"}
CITIES = {
    "Denver": ("America/Denver", 39.7392, -104.9903),
    "Los Angeles": ("America/Los_Angeles", 34.0522, -118.2437),
    "Honolulu": ("Pacific/Honolulu", 21.3069, -157.8583),
    "Tokyo": ("Asia/Tokyo", 35.6762, 139.6503),
    "Auckland": ("Pacific/Auckland", -36.8485, 174.7633),
    "Kiritimati": ("Pacific/Kiritimati", 1.8721, -157.4278),  # UTC+14, across the date line
    "Delhi": ("Asia/Kolkata", 28.6139, 77.2090),
    "Kashgar": ("Asia/Shanghai", 39.4704, 75.9898),  # Beijing time, far west of it
}
POLAR = {
    "Tromsø": ("Europe/Oslo", 69.6492, 18.9553),
    "Utqiagvik": ("America/Anchorage", 71.2906, -156.7886),
    "Longyearbyen": ("Arctic/Longyearbyen", 78.2232, 15.6267),
    "McMurdo": ("Antarctica/McMurdo", -77.8419, 166.6863),
}


def elevation_at(instants, latitude, longitude, **kwargs):
    return vexo.solar_position(instants, latitude, longitude, **kwargs)["elevation"]


def hour_angle_at(instants, latitude, longitude):
    """The topocentric hour angle from the engine's elevation and azimuth."""
    position = vexo.solar_position(instants, latitude, longitude)
    e = np.radians(position["elevation"])
    a = np.radians(position["azimuth"])
    phi = np.radians(latitude)
    return np.degrees(
        np.arctan2(
            -np.cos(e) * np.sin(a), np.cos(phi) * np.sin(e) - np.sin(phi) * np.cos(e) * np.cos(a)
        )
    )


def bisected(instants, function, target, span_s=120.0, steps=36):
    """The root of function(t) - target (function is monotone over the span) by
    bisection of [t - span, t + span] around each instant; NaT where the span holds
    no sign change."""
    ns = instants.astype("datetime64[ns]").view(np.int64).astype(np.float64)
    lo = ns - span_s * 1e9
    hi = ns + span_s * 1e9

    def f(x):
        return _wrap(function(x.astype(np.int64).view("datetime64[ns]")) - target)

    f_lo = f(lo)
    sign_change = np.sign(f_lo) != np.sign(f(hi))
    for _ in range(steps):
        mid = 0.5 * (lo + hi)
        f_mid = f(mid)
        same = np.sign(f_mid) == np.sign(f_lo)
        lo = np.where(same, mid, lo)
        f_lo = np.where(same, f_mid, f_lo)
        hi = np.where(same, hi, mid)
    root = (0.5 * (lo + hi)).astype(np.int64).view("datetime64[ns]")
    return np.where(sign_change, root, np.datetime64("NaT", "ns"))


def _wrap(angle):
    return (angle + 180.0) % 360.0 - 180.0


@pytest.fixture(scope="module")
def city_years():
    """Every city's events over the whole of 2025 on its own local days."""
    frames = {}
    for name, (zone, latitude, longitude) in CITIES.items():
        days = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz=zone)
        frames[name] = (days, latitude, longitude, vexo.sun_events(days, latitude, longitude))
    return frames


def test_columns_and_zone_of_the_frame(city_years):
    days, _, _, frame = city_years["Denver"]
    assert list(frame.columns) == [
        *vexo.events.EVENT_COLUMNS,
        "day_length",
        "max_elevation",
        "min_elevation",
        "day_kind",
    ]
    assert frame.index is days
    for name in vexo.events.EVENT_COLUMNS:
        assert str(frame[name].dt.tz) == "America/Denver", name
    assert frame["day_length"].dtype == "timedelta64[ns]"


def test_the_frame_is_the_same_without_pandas_fast_constructors(city_years, monkeypatch):
    days, latitude, longitude, _ = city_years["Denver"]
    vexo.sun_events(days, latitude, longitude).columns.name = "set by the caller"
    fresh = vexo.sun_events(days, latitude, longitude)
    assert fresh.columns.name is None  # frames share no column index
    monkeypatch.delattr(pd.DataFrame, "_from_arrays")
    public = vexo.sun_events(days, latitude, longitude)
    pd.testing.assert_frame_equal(public, fresh, check_exact=True)
    assert [str(public[c].dtype) for c in public] == [str(fresh[c].dtype) for c in fresh]


@pytest.mark.parametrize("city", CITIES)
def test_each_event_of_the_year_is_the_exact_crossing_on_its_own_local_day(city_years, city):
    days, latitude, longitude, frame = city_years[city]
    start = days
    end = (days.tz_localize(None) + pd.Timedelta(days=1)).tz_localize(days.tz)
    for name in vexo.events.EVENT_COLUMNS:
        events = frame[name]
        present = events.notna().to_numpy()
        if name in ("sunrise", "sunset", "transit"):
            # Below 65 degrees every day has each of them (a dusk may pass midnight).
            assert present.all(), (city, name)
        on_day = (events[present] >= start[present]) & (events[present] < end[present])
        assert on_day.all(), (city, name, events[present][~on_day])
        instants = events[present].dt.tz_convert(None).to_numpy()
        if name in THRESHOLDS:
            exact = bisected(
                instants, lambda t: elevation_at(t, latitude, longitude), THRESHOLDS[name]
            )
            rising = (
                elevation_at(instants + np.timedelta64(60, "s"), latitude, longitude)
                > (THRESHOLDS[name])
            )
            assert (rising == (name in RISING)).all(), (city, name)
        else:
            target = 0.0 if name == "transit" else 180.0
            exact = bisected(instants, lambda t: hour_angle_at(t, latitude, longitude), target)
        error = np.abs((exact - instants) / np.timedelta64(1, "s"))
        assert error.max() < 0.01, (city, name, error.max())


@pytest.mark.parametrize("city", CITIES)
def test_the_first_event_of_the_day_is_reported(city_years, city):
    days, latitude, longitude, frame = city_years[city]
    # No crossing between the day's start and the event: the elevation, sampled each
    # two minutes, stays on the side it had at the start.
    minutes = np.arange(0, 24 * 60, 2) * np.timedelta64(60, "s")
    start = days.tz_convert(None).to_numpy()
    grid = start[:, None] + minutes
    elevation = elevation_at(grid, latitude, longitude)
    for name in ("sunrise", "sunset", "civil_dawn", "astronomical_dusk"):
        event = frame[name].dt.tz_convert(None).to_numpy()
        before = grid < event[:, None]
        above = elevation > THRESHOLDS[name]
        crossed = before[:, 1:] & (above[:, 1:] != above[:, :-1])
        if name in RISING:
            crossed &= above[:, 1:]
        else:
            crossed &= ~above[:, 1:]
        assert not crossed.any(), (city, name)


def ephem_events(name, latitude, longitude, days, threshold, kind):
    """The first event of each local day by PyEphem's own root finder: the sun's
    centre, airless (pressure 0), UT1 = UTC."""
    ephem = pytest.importorskip("ephem")
    observer = ephem.Observer()
    observer.lat = str(latitude)
    observer.lon = str(longitude)
    observer.elevation = 0.0
    observer.pressure = 0.0
    observer.horizon = str(threshold) if threshold is not None else "0"
    sun = ephem.Sun()
    start = days.tz_convert(None)
    end = (days.tz_localize(None) + pd.Timedelta(days=1)).tz_localize(days.tz).tz_convert(None)
    found = []
    for a, b in zip(start, end):
        observer.date = ephem.Date(a.to_pydatetime())
        try:
            if kind == "rising":
                t = observer.next_rising(sun, use_center=True)
            elif kind == "setting":
                t = observer.next_setting(sun, use_center=True)
            else:
                t = observer.next_transit(sun)
        except (ephem.AlwaysUpError, ephem.NeverUpError):
            found.append(pd.NaT)
            continue
        stamp = pd.Timestamp(ephem.Date(t).datetime())
        found.append(stamp if stamp < b else pd.NaT)
    return pd.DatetimeIndex(found)


@pytest.mark.parametrize("city", ["Denver", "Tokyo", "Kiritimati", "Auckland", "Delhi"])
def test_agrees_with_ephem_within_a_second_below_65_degrees(city_years, city):
    days, latitude, longitude, frame = city_years[city]
    days, frame = days[::7], frame.iloc[::7]
    for name, threshold, kind in (
        ("sunrise", SUNRISE, "rising"),
        ("sunset", SUNRISE, "setting"),
        ("nautical_dawn", -12.0, "rising"),
        ("transit", None, "transit"),
    ):
        theirs = ephem_events(name, latitude, longitude, days, threshold, kind)
        ours = frame[name].dt.tz_convert(None)
        assert (ours.isna() == theirs.isna()).all(), (city, name)
        apart = np.abs((ours.to_numpy() - theirs.to_numpy()) / np.timedelta64(1, "s"))
        assert np.nanmax(apart) < 1.0, (city, name, np.nanmax(apart))


@pytest.mark.parametrize("site", POLAR)
def test_polar_days_and_nights_begin_and_end_on_the_reference_days(site):
    zone, latitude, longitude = POLAR[site]
    days = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz=zone)
    ours = vexo.sun_events(days, latitude, longitude, delta_ut1=0.0)
    for name, kind in (("sunrise", "rising"), ("sunset", "setting")):
        theirs = ephem_events(name, latitude, longitude, days, SUNRISE, kind)
        # Where the day's extreme is within 0.05 degrees of the threshold the two may
        # differ on whether it is crossed at all.
        clear = (np.abs(ours["max_elevation"] - SUNRISE) >= 0.05) & (
            np.abs(ours["min_elevation"] - SUNRISE) >= 0.05
        )
        mine = ours[name].dt.tz_convert(None)
        agree = (mine.isna().to_numpy() == theirs.isna()) | ~clear.to_numpy()
        assert agree.all(), (site, name, days[~agree])
        both = mine.notna().to_numpy() & theirs.notna() & clear.to_numpy()
        far = (np.abs(ours["max_elevation"] - SUNRISE) >= 0.5).to_numpy() & both
        apart = np.abs((mine.to_numpy() - theirs.to_numpy()) / np.timedelta64(1, "s"))
        assert apart[far].max() < 5.0, (site, name, apart[far].max())
    polar_night = ours["max_elevation"] < SUNRISE
    polar_day = ours["min_elevation"] > SUNRISE
    assert (ours["sunrise"][polar_night | polar_day].isna()).all()
    assert (ours["day_length"][polar_night] == pd.Timedelta(0)).all()
    length = (days.tz_localize(None) + pd.Timedelta(days=1)).tz_localize(zone) - days
    assert (ours["day_length"][polar_day] == length[polar_day.to_numpy()]).all()


def test_utqiagvik_rises_on_the_first_day_after_polar_night_and_not_on_its_last():
    days = pd.DatetimeIndex(["2025-01-22", "2025-11-19"]).tz_localize("America/Anchorage")
    frame = vexo.sun_events(days, 71.2906, -156.7886)
    assert frame["sunrise"].iloc[0].strftime("%H:%M") == "13:15"
    assert frame[["sunrise", "sunset"]].iloc[1].isna().all()
    assert frame["max_elevation"].iloc[1] < SUNRISE


@pytest.mark.parametrize("latitude", [90.0, -90.0])
def test_the_poles_have_one_sunrise_and_one_sunset_a_year(latitude):
    days = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz="UTC")
    frame = vexo.sun_events(days, latitude, 0.0)
    assert frame["sunrise"].notna().sum() == 1
    assert frame["sunset"].notna().sum() == 1
    rise = frame["sunrise"].dropna().iloc[0]
    sunset = frame["sunset"].dropna().iloc[0]
    spring, autumn = (rise, sunset) if latitude > 0 else (sunset, rise)
    assert spring.month == 3 and autumn.month == 9
    for event in (rise, sunset):
        instant = np.array([event.tz_convert(None).to_datetime64()])
        exact = bisected(instant, lambda t: elevation_at(t, latitude, 0.0), SUNRISE, 3600.0)
        assert abs((exact - instant)[0] / np.timedelta64(1, "s")) < 0.01
    # The day of the sunrise is partly lit; no other day is partly lit.
    whole = pd.Timedelta(days=1)
    partial = (frame["day_length"] > pd.Timedelta(0)) & (frame["day_length"] < whole)
    assert partial.sum() == 2
    next_rise = vexo.sun_event(
        np.array(["2025-01-01T00:00"], dtype="datetime64[s]"), latitude, 0.0, "sunrise"
    )
    assert abs(next_rise[0] - rise.tz_convert(None).to_datetime64()) < np.timedelta64(2, "ms")


@pytest.mark.parametrize(
    "zone, day, hours",
    [
        ("America/New_York", "2025-03-09", 23),
        ("America/New_York", "2025-11-02", 25),
        ("Europe/Berlin", "2025-03-30", 23),
        ("Australia/Sydney", "2025-04-06", 25),
        ("America/Havana", "2025-03-09", 23),  # midnight itself is skipped
    ],
)
def test_daylight_saving_days_are_their_own_length(zone, day, hours):
    days = pd.DatetimeIndex([day]).tz_localize(zone, nonexistent="shift_forward")
    latitude, longitude = {"America/New_York": (40.7, -74.0), "Europe/Berlin": (52.5, 13.4)}.get(
        zone, (-33.9, 151.2) if "Sydney" in zone else (23.1, -82.4)
    )
    frame = vexo.sun_events(days, latitude, longitude)
    start = days[0]
    end = (days.tz_localize(None).normalize() + pd.Timedelta(days=1)).tz_localize(zone)[0]
    assert end - start == pd.Timedelta(hours=hours)
    for name in ("sunrise", "sunset", "transit"):
        assert start <= frame[name].iloc[0] < end
    # Around a 25-hour day the midnight events of both ends may fall inside it.
    assert frame["antitransit"].iloc[0] >= start


def _pandas_local_days(dates):
    """The UTC microseconds of the first instants at or after the midnights that
    start and end each date's day: pandas' localization of each midnight, and for
    one that the clocks skip, the first second of a scan whose clock reads it or
    later (pandas' own shift forward is right only for gaps of an hour)."""
    wall = dates.tz_localize(None).normalize()
    both = wall.append(wall + pd.Timedelta(days=1))
    utc = both.tz_localize(dates.tz, ambiguous=np.ones(len(both), bool), nonexistent="NaT")
    utc = utc.tz_convert(None).to_numpy().astype("datetime64[us]")
    for at in np.nonzero(np.isnat(utc) & ~np.isnat(both.to_numpy()))[0]:
        # No zone is more than 14 hours from UTC: the minute, then its second.
        midnight, scan = both[at], both[at] - pd.Timedelta(hours=14)
        for step, count in (("min", 28 * 60), ("s", 60)):
            instants = pd.date_range(scan, periods=count + 1, freq=step)
            clock = instants.tz_localize("UTC").tz_convert(dates.tz).tz_localize(None)
            scan = instants[max(np.argmax(clock >= midnight) - 1, 0)]
        utc[at] = instants[np.argmax(clock >= midnight)].to_datetime64()
    return np.split(utc.view(np.int64), 2)


@pytest.mark.parametrize(
    "zone",
    [
        "America/Havana",  # midnights skipped in spring and repeated in autumn
        "America/Santiago",
        "Asia/Beirut",
        "Pacific/Apia",  # 2011-12-30 skipped whole
        "Pacific/Kiritimati",  # 1994-12-31 skipped whole
        "Europe/Moscow",  # standard offsets changed in 2011 and 2014
        "Australia/Lord_Howe",  # half an hour of daylight saving
        "UTC",
        "Etc/GMT+5",
        dt.timezone(dt.timedelta(hours=-3, minutes=-30)),
        "zoneinfo",
    ],
)
def test_local_days_are_the_zones_own_midnights(zone):
    # The days' ends come from the zone's table of offsets where it has one, from
    # pandas otherwise: both must give pandas' own localization of each midnight.
    if zone == "zoneinfo":
        zone = pytest.importorskip("zoneinfo").ZoneInfo("America/Havana")
    wall = pd.date_range("1990-01-01", "2030-12-31", freq="D")
    wall = wall.append(wall[::7] + pd.Timedelta(hours=23, minutes=59))
    wall = wall.append(pd.DatetimeIndex(["NaT", "1960-06-30 12:00"]))
    dates = wall.tz_localize(zone, ambiguous="NaT", nonexistent="NaT")
    # Without 1960, the dates span few enough years for the zone's runs of midnights
    # kept between calls; with it, each of them is worked out for the call.
    some = (dates, dates[:-1], dates[:-1].as_unit("s") if hasattr(dates, "as_unit") else dates)
    for unit_dates in some:
        start, end, _, _ = vexo._local_days.local_days(unit_dates)
        expected_start, expected_end = _pandas_local_days(unit_dates)
        assert np.array_equal(start, expected_start)
        assert np.array_equal(end, expected_end)


def test_date_line_sites_keep_their_own_dates():
    # Kiritimati (UTC+14) and Pago Pago (UTC-11) are a few degrees apart, a day apart
    # in date.
    day = "2025-06-01"
    kiritimati = vexo.sun_events(
        pd.DatetimeIndex([day]).tz_localize("Pacific/Kiritimati"), 1.87, -157.43
    )
    pago = vexo.sun_events(pd.DatetimeIndex([day]).tz_localize("Pacific/Pago_Pago"), -14.28, -170.7)
    for frame, zone in ((kiritimati, "Pacific/Kiritimati"), (pago, "Pacific/Pago_Pago")):
        for name in ("sunrise", "transit", "sunset"):
            assert frame[name].iloc[0].tz_convert(zone).date() == dt.date(2025, 6, 1)
    gap = kiritimati["transit"].iloc[0] - pago["transit"].iloc[0]
    assert pd.Timedelta(hours=-25) < gap < pd.Timedelta(hours=-23)


def test_sun_rise_set_transit_gives_the_events_of_sun_events(city_years):
    days, latitude, longitude, frame = city_years["Tokyo"]
    short = vexo.sun_rise_set_transit(days, latitude, longitude)
    assert list(short.columns) == ["sunrise", "sunset", "transit"]
    for name in short.columns:
        apart = (short[name] - frame[name]).abs().max()
        assert apart < pd.Timedelta("2ms"), name


def test_crossing_times_of_any_angle(city_years):
    days, latitude, longitude, frame = city_years["Tokyo"]
    golden = vexo.sun_crossing_times(days, latitude, longitude, 6.0)
    assert list(golden.columns) == ["rising", "setting"]
    assert (golden["rising"] > frame["sunrise"]).all()
    assert (golden["setting"] < frame["sunset"]).all()
    instants = golden["rising"].dt.tz_convert(None).to_numpy()
    exact = bisected(instants, lambda t: elevation_at(t, latitude, longitude), 6.0)
    assert np.abs((exact - instants) / np.timedelta64(1, "s")).max() < 0.01
    same = vexo.sun_crossing_times(days, latitude, longitude, SUNRISE)
    assert (same["rising"] - frame["sunrise"]).abs().max() < pd.Timedelta("2ms")


def test_broadcast_gives_arrays_of_the_broadcast_shape():
    days = np.array(["2025-03-20", "2025-06-21"], dtype="datetime64[D]")[:, None]
    latitudes = np.array([-60.0, 0.0, 60.0, 80.0])
    result = vexo.sun_events(days, latitudes, 0.0)
    assert result["sunrise"].shape == (2, 4) and result["sunrise"].dtype == "datetime64[ns]"
    assert result["day_length"].dtype == "timedelta64[ns]"
    assert np.isnat(result["sunset"][1, 3])  # midnight sun at 80 degrees north
    for k in range(4):
        one = vexo.sun_events(pd.DatetimeIndex(days[:, 0]), latitudes[k], 0.0)
        mine = one["sunrise"].dt.tz_convert(None).to_numpy()
        assert ((mine == result["sunrise"][:, k]) | np.isnat(mine)).all()
        assert (np.isnat(mine) == np.isnat(result["sunrise"][:, k])).all()


@pytest.mark.parametrize(
    "event, threshold",
    [("sunrise", SUNRISE), ("sunset", SUNRISE), (("rising", 6.0), 6.0), ("civil_dusk", -6.0)],
)
@pytest.mark.parametrize("direction", ["next", "previous"])
def test_next_and_previous_events(event, threshold, direction):
    rng = np.random.default_rng(7)
    instants = np.datetime64("2025-01-01", "s") + rng.integers(0, 365 * 86400, 200).astype(
        "timedelta64[s]"
    )
    latitude = rng.uniform(-60, 60, 200)
    longitude = rng.uniform(-180, 180, 200)
    found = vexo.sun_event(instants, latitude, longitude, event, next_or_previous=direction)
    assert not np.isnat(found).any()
    after = found > instants if direction == "next" else found < instants
    assert after.all()
    exact = bisected(found, lambda t: elevation_at(t, latitude, longitude), threshold)
    assert np.abs((exact - found) / np.timedelta64(1, "s")).max() < 0.01
    # Nothing of the kind between the instant and the event.
    rising = event in ("sunrise",) or (isinstance(event, tuple) and event[0] == "rising")
    lo, hi = (instants, found) if direction == "next" else (found, instants)
    steps = np.linspace(0.0, 1.0, 400)[1:-1]
    span_ns = (hi - lo).astype("timedelta64[ns]").astype(np.float64)
    grid = lo[:, None] + (span_ns[:, None] * steps).astype("timedelta64[ns]")
    above = elevation_at(grid, latitude[:, None], longitude[:, None]) > threshold
    crossings = above[:, 1:] & ~above[:, :-1] if rising else ~above[:, 1:] & above[:, :-1]
    assert not crossings.any()


def test_next_transit_and_antitransit_and_a_series_for_an_index():
    times = pd.date_range("2025-05-01 14:00", periods=3, freq="7D", tz="Europe/Paris")
    transit = vexo.sun_event(times, 48.85, 2.35, "transit")
    antitransit = vexo.sun_event(times, 48.85, 2.35, "antitransit", next_or_previous="previous")
    assert isinstance(transit, pd.Series) and transit.index is times
    assert str(transit.dt.tz) == "Europe/Paris"
    assert ((transit - times) > pd.Timedelta(hours=22)).all()  # noon has just passed
    assert ((times - antitransit) > pd.Timedelta(hours=11)).all()
    frame = vexo.sun_events(times.normalize() + pd.Timedelta(days=1), 48.85, 2.35)
    assert (transit - frame["transit"].set_axis(times)).abs().max() < pd.Timedelta("2ms")


def test_an_angle_never_reached_gives_nat():
    found = vexo.sun_event(np.datetime64("2025-01-01", "s"), 60.0, 0.0, ("rising", 60.0))
    assert np.isnat(found)


def test_crossing_times_inside_brackets():
    lower = np.datetime64("2025-03-20T04:00", "s") + np.arange(4) * np.timedelta64(3600, "s")
    upper = lower + np.timedelta64(3600, "s")
    found = vexo.events.crossing_times(lower, upper, 40.0, 0.0, angle=0.0)
    # Only the hour from 06:00 holds the crossing of the horizon, about 06:07.
    assert np.isnat(found[[0, 1, 3]]).all()
    exact = bisected(found[2:3], lambda t: elevation_at(t, 40.0, 0.0), 0.0)
    assert abs((exact - found[2:3])[0] / np.timedelta64(1, "s")) < 0.01


def test_nat_dates_give_nat_and_nan():
    days = pd.DatetimeIndex(["2025-01-01", None]).tz_localize("Europe/Paris")
    frame = vexo.sun_events(days, 48.85, 2.35)
    assert frame.iloc[1].isna().all()
    assert frame.iloc[0].notna().all()


@pytest.mark.parametrize(
    "dates",
    [
        pd.DatetimeIndex([], tz="Europe/Paris"),
        pd.DatetimeIndex([None, None]).tz_localize("Europe/Paris"),
        np.array([], dtype="datetime64[D]"),
        np.array(["NaT", "NaT"], dtype="datetime64[D]"),
    ],
    ids=["empty index", "index of NaT", "empty array", "array of NaT"],
)
def test_no_date_to_solve_gives_results_of_the_dates_shape(dates):
    # Nothing reaches the solver: no rows, or rows of NaT and NaN.
    for result in (
        vexo.sun_events(dates, 48.85, 2.35),
        vexo.sun_rise_set_transit(dates, 48.85, 2.35),
        vexo.sun_crossing_times(dates, 48.85, 2.35, -6.0),
    ):
        for name, values in result.items():
            assert len(values) == len(dates), name
            assert pd.isna(np.asarray(values)).all(), name


@pytest.mark.parametrize(
    "call, error, message",
    [
        (dict(latitude=91.0), ValueError, "latitude out of range: -90 to 90 degrees; got 91.0"),
        (dict(longitude=[0, 0, 190]), ValueError, "longitude out of range.*got 190.0 at index 2"),
        (dict(atmos_refract=6.0), ValueError, "atmos_refract out of range"),
        (dict(delta_ut1=1.5), ValueError, "delta_ut1 out of range"),
        (dict(latitude=[1.0, 2.0]), ValueError, "do not broadcast"),
        (dict(threads=0), ValueError, "threads must be 1 or more"),
        (dict(latitude="north"), TypeError, "latitude must be a number"),
    ],
)
def test_bad_arguments_are_refused_clearly(call, error, message):
    arguments = dict(
        dates=pd.date_range("2025-01-01", periods=3, tz="UTC"), latitude=40.0, longitude=0.0
    )
    arguments.update(call)
    with pytest.raises(error, match=message):
        vexo.sun_events(**arguments)


@pytest.mark.parametrize(
    "call, message",
    [
        (dict(event="noon"), "event must be one of sunrise"),
        (dict(event=("rising", 91.0)), "angle out of range: -90 to 90 degrees; got 91.0"),
        (dict(next_or_previous="last"), "next_or_previous must be 'next' or 'previous'"),
    ],
)
def test_bad_events_are_refused_clearly(call, message):
    arguments = dict(time=np.datetime64("2025-01-01", "s"), latitude=40.0, longitude=0.0)
    arguments.update(dict(event="sunrise") | call)
    with pytest.raises(ValueError, match=message):
        vexo.sun_event(**arguments)


@pytest.mark.parametrize("angles", [[6, -6], (0.5, -0.833, -18.0), [-0.0]], ids=str)
def test_a_list_of_angles_gives_each_its_columns(angles):
    days = pd.date_range("2025-06-19", periods=5, freq="D", tz="Europe/Paris")
    crossings = vexo.sun_crossing_times(days, 48.85, 2.35, angle=angles)
    names = [format(angle + 0.0, "g") for angle in angles]
    expected = [f"{direction}_{name}" for name in names for direction in ("rising", "setting")]
    assert list(crossings.columns) == expected and crossings.index is days
    for name, angle in zip(names, angles):
        one = vexo.sun_crossing_times(days, 48.85, 2.35, angle=angle)
        assert str(crossings[f"rising_{name}"].dt.tz) == "Europe/Paris"
        assert crossings[f"rising_{name}"].equals(one["rising"].rename(f"rising_{name}"))
        assert crossings[f"setting_{name}"].equals(one["setting"].rename(f"setting_{name}"))


def test_an_array_of_angles_still_broadcasts_elementwise():
    days = pd.date_range("2025-06-20", periods=2, freq="D", tz="Europe/Paris")
    paired = vexo.sun_crossing_times(days, 48.85, 2.35, angle=np.array([6.0, -6.0]))
    for k, angle in enumerate([6.0, -6.0]):
        one = vexo.sun_crossing_times(days[k : k + 1], 48.85, 2.35, angle=angle)
        assert paired["rising"][k] == one["rising"].iloc[0].tz_convert(None).to_datetime64()
    # Dates of an array take angles on a second axis, one row a date.
    utc_days = np.array(["2025-06-20", "2025-06-21"], dtype="datetime64[s]")
    grid = vexo.sun_crossing_times(utc_days[:, None], 48.85, 2.35, angle=[[6.0, -6.0]])
    assert grid["setting"].shape == (2, 2)
    for k, angle in enumerate([6.0, -6.0]):
        one = vexo.sun_crossing_times(utc_days, 48.85, 2.35, angle=angle)
        np.testing.assert_array_equal(grid["rising"][:, k], one["rising"])


def test_a_list_of_angles_with_sites_per_date_gives_arrays_named_alike():
    days = pd.date_range("2025-03-20", periods=3, freq="D", tz="UTC")
    latitudes = np.array([10.0, 40.0, 60.0])
    crossings = vexo.sun_crossing_times(days, latitudes, 0.0, angle=[6, -6])
    assert list(crossings) == ["rising_6", "setting_6", "rising_-6", "setting_-6"]
    one = vexo.sun_crossing_times(days, latitudes, 0.0, angle=-6)
    np.testing.assert_array_equal(crossings["setting_-6"], one["setting"])


@pytest.mark.parametrize(
    "angles, message",
    [
        ([], "holds one or more angles"),
        ([6, 6.0], "angle holds 6 more than once"),
        ([6, 91], r"angle out of range: -90 to 90 degrees; got 91.0 at index 1"),
        ([6, "x"], "angle must be a number or an array of numbers, not 'x'"),
    ],
)
def test_a_list_of_angles_is_refused_clearly(angles, message):
    days = pd.date_range("2025-06-20", periods=2, freq="D", tz="UTC")
    with pytest.raises((TypeError, ValueError), match=message):
        vexo.sun_crossing_times(days, 48.85, 2.35, angle=angles)


def test_sun_crossing_times_refuses_an_angle_out_of_range():
    days = pd.date_range("2025-01-01", periods=3, tz="UTC")
    with pytest.raises(ValueError, match=r"angle out of range: .*got nan at index 1"):
        vexo.sun_crossing_times(days, 40.0, 0.0, [0.0, np.nan, 1.0])


def test_threads_do_not_change_the_events():
    days = pd.date_range("2025-01-01", periods=200, freq="D", tz="Asia/Tokyo")
    one = vexo.sun_events(days, 35.68, 139.65, threads=1)
    assert one.equals(vexo.sun_events(days, 35.68, 139.65, threads=4))


@pytest.mark.parametrize("chunked", [False, True])
def test_xarray_and_dask_give_the_events_of_the_plain_arrays(chunked):
    xr = pytest.importorskip("xarray")
    pytest.importorskip("dask")
    days = xr.DataArray(
        np.array(["2025-03-20", "2025-06-21", "2025-12-21"], dtype="datetime64[ns]"), dims="day"
    )
    latitude = xr.DataArray([-50.0, 0.0, 50.0, 70.0], dims="site")
    if chunked:
        days, latitude = days.chunk(2), latitude.chunk(3)
    dataset = vexo.sun_events(days, latitude, 10.0)
    assert dataset["sunrise"].dims == ("day", "site")
    plain = vexo.sun_events(days.values[:, None], latitude.values, 10.0)
    for name in ("sunrise", "transit", "day_length", "max_elevation"):
        got = dataset[name].values
        assert (
            (got == plain[name]) | (np.isnat(got) if got.dtype.kind in "mM" else np.isnan(got))
        ).all(), name
    next_sunset = vexo.sun_event(days, latitude, 10.0, "sunset")
    assert next_sunset.dims == ("day", "site")
    assert (
        next_sunset.values == vexo.sun_event(days.values[:, None], latitude.values, 10.0, "sunset")
    ).all()


def test_a_refused_site_in_a_block_of_lazy_events_is_named_as_the_eager_call_names_it():
    xr = pytest.importorskip("xarray")
    dask = pytest.importorskip("dask")
    days = np.array(["2025-03-20", "2025-06-21", "2025-12-21"], dtype="datetime64[ns]")
    latitudes = np.array([-50.0, 0.0, 50.0, 95.0, 70.0])
    with pytest.raises(ValueError) as eager:
        vexo.sun_events(days[:, None], latitudes, 10.0)
    lazy = vexo.sun_events(
        xr.DataArray(days, dims="day").chunk(2), xr.DataArray(latitudes, dims="site").chunk(2), 10.0
    )
    with dask.config.set(scheduler="synchronous"), pytest.raises(ValueError) as refused:
        lazy.compute()
    assert str(eager.value).endswith(" at index (0, 3)"), eager.value
    assert str(refused.value) == str(eager.value)


HALF_HOUR = np.timedelta64(30, "m")


def extreme_near(instants, latitude, longitude, sign, half_width=HALF_HOUR):
    """sign * the highest of sign * elevation within half_width of each instant, by a
    golden-section search on the engine's positions, all instants at once."""
    a = (instants - half_width).astype("M8[ns]").astype(np.int64).astype(float)
    b = (instants + half_width).astype("M8[ns]").astype(np.int64).astype(float)
    golden = (5**0.5 - 1) / 2

    def f(t):
        return sign * elevation_at(t.astype(np.int64).astype("M8[ns]"), latitude, longitude)

    for _ in range(45):
        c, d = b - golden * (b - a), a + golden * (b - a)
        left = f(c) > f(d)
        b = np.where(left, d, b)
        a = np.where(left, a, c)
    return sign * f((a + b) / 2)


# The day's highest and lowest elevation are its true extremes, which lie some
# seconds from the culminations away from the poles (where the declination's drift
# moves them far from the meridian), or its ends.
@pytest.mark.parametrize("city", ["Denver", "Auckland", "Kiritimati"])
def test_the_extreme_elevations_are_the_days_true_extremes_or_its_ends(city_years, city):
    days, latitude, longitude, frame = city_years[city]
    start = days.tz_convert(None).to_numpy()
    end = (days.tz_localize(None) + pd.Timedelta(days=1)).tz_localize(days.tz)
    ends = np.stack(
        [
            elevation_at(start, latitude, longitude),
            elevation_at(end.tz_convert(None).to_numpy(), latitude, longitude),
        ]
    )
    # A day of 25 hours may hold two antitransits, of which the frame gives the first.
    whole = end - days == pd.Timedelta(days=1)
    for extreme, culmination, pick, sign in (
        ("max_elevation", "transit", np.max, 1.0),
        ("min_elevation", "antitransit", np.min, -1.0),
    ):
        present = frame[culmination].notna().to_numpy() & whole
        instants = frame[culmination][present].dt.tz_convert(None).to_numpy()
        # The search stays within the day.
        inside = (instants - start[present] > np.timedelta64(30, "m")) & (
            end.tz_convert(None).to_numpy()[present] - instants > np.timedelta64(30, "m")
        )
        present[present] = inside
        expected = pick(ends, axis=0)
        expected[present] = pick(
            [expected[present], extreme_near(instants[inside], latitude, longitude, sign)], axis=0
        )
        # Each day's delta_t and UT1 - UTC are those of its start, a position's its own:
        # some 1e-7 degrees between them.
        apart = np.abs(frame[extreme].to_numpy() - expected)[present]
        assert apart.max() < 1e-6, (city, extreme, apart.max())


# Near the poles the day's extremes lie hours of hour angle from the meridian: the
# extremes are the true ones, and a threshold that the sun just reaches is crossed.
@pytest.mark.parametrize(
    ("day", "latitude", "longitude"),
    [("1988-09-25", 89.83, 0.0), ("2003-10-27", 89.2381, -32.4452), ("2024-03-19", -89.5, 60.0)],
)
def test_the_extremes_near_the_poles_are_the_true_ones(day, latitude, longitude):
    events = vexo.sun_events(np.array([day], "M8[D]"), latitude, longitude)
    # A scan of the UTC day every minute, then a search about its best minute
    # within the day.
    minutes = np.datetime64(day, "ns") + np.arange(1441) * np.timedelta64(1, "m")
    scan = elevation_at(minutes, latitude, longitude)
    for extreme, sign in (("max_elevation", 1.0), ("min_elevation", -1.0)):
        best = minutes[[min(max(int(np.argmax(sign * scan)), 1), 1439)]]
        near = extreme_near(best, latitude, longitude, sign, np.timedelta64(1, "m"))[0]
        true = max((sign * scan[[0, -1]]).max(), sign * near)
        assert abs(events[extreme][0] - sign * true) < 1e-6, (extreme, events[extreme][0], true)


def test_a_twilight_that_the_sun_just_reaches_near_the_pole_is_found():
    # The sun climbs to -11.99946 degrees at 89.2381 N on 2003-10-27, 4 degrees of hour
    # angle before the meridian.
    events = vexo.sun_events(np.array(["2003-10-27"], "M8[D]"), 89.2381, -32.4452)
    for name in ("nautical_dawn", "nautical_dusk"):
        instant = np.asarray(events[name])
        assert not np.isnat(instant).any(), name
        assert elevation_at(instant, 89.2381, -32.4452)[0] == pytest.approx(-12.0, abs=1e-6)


# Many problems take their events' conversion a row at a time: the error names
# the event all the same.
@pytest.mark.parametrize("count", [4, 40_000], ids=["few days", "days for a pass an event"])
def test_an_event_past_what_nanoseconds_hold_is_named(count):
    days = np.full(count, np.datetime64("2262-04-11", "D"))
    with pytest.raises(ValueError, match="the transit at index 0 falls outside the years 1677"):
        vexo.sun_events(days, 0.0, -179.0)
