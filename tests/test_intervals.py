"""interval_solar_position: the sun over intervals, against a brute-force
integration of solar_position at one-second steps."""

import datetime

import numpy as np
import pytest

import vexo
from vexo.solar import solar_position_arrays

pd = pytest.importorskip("pandas")


def brute_force(start, seconds, latitude, longitude, elevation=0.0):
    """The four columns for intervals [start, start + seconds) from solar_position
    at every whole second: the trapezoidal rule between seconds, and where the sun
    crosses the horizon between two seconds, the crossing found by bisection on
    solar_position and the sunlit part of that second integrated to it."""
    start = np.asarray(start, dtype="datetime64[ns]")
    latitude, longitude = (np.asarray(v, dtype=float)[:, None] for v in (latitude, longitude))
    middle = start + np.timedelta64(seconds * 500_000_000, "ns")
    fixed = {"delta_t": vexo.delta_t(middle)[:, None], "delta_ut1": vexo.delta_ut1(middle)[:, None]}
    times = start[:, None] + (np.arange(seconds + 1) * 1_000_000_000).astype("timedelta64[ns]")
    at = solar_position_arrays(times, latitude, longitude, elevation, **fixed)
    e = at["elevation"]
    up = e > 0
    step_lit = up[:, :-1] & up[:, 1:]
    crossing = up[:, :-1] != up[:, 1:]

    # The crossing's fraction of its second, by bisection on the engine's elevation.
    rows, cols = np.nonzero(crossing)
    lo, hi = np.zeros(len(rows)), np.ones(len(rows))
    rising = ~up[rows, cols]
    site = {key: value[rows, 0] for key, value in fixed.items()}
    for _ in range(40):
        middle_fraction = 0.5 * (lo + hi)
        instants = times[rows, cols] + (middle_fraction * 1e9).astype("timedelta64[ns]")
        above = (
            solar_position_arrays(
                instants, latitude[rows, 0], longitude[rows, 0], elevation, **site
            )["elevation"]
            > 0
        )
        after = above == rising
        hi = np.where(after, middle_fraction, hi)
        lo = np.where(after, lo, middle_fraction)
    fraction = np.zeros(crossing.shape)
    fraction[rows, cols] = 0.5 * (lo + hi)

    e_rad, a_rad = np.radians(e), np.radians(at["azimuth"])
    sine = np.sin(e_rad)
    integrands = (sine, sine * np.cos(e_rad) * np.sin(a_rad), sine * np.cos(e_rad) * np.cos(a_rad))
    # In a crossing second the integrand is 0 at the crossing: a triangle on the sunlit side.
    lit_part = np.where(up[:, 1:], 1 - fraction, fraction)

    def integral(f):
        before, after = f[:, :-1], f[:, 1:]
        whole = np.where(step_lit, 0.5 * (before + after), 0.0)
        edge = np.where(crossing, 0.5 * np.where(up[:, 1:], after, before) * lit_part, 0.0)
        return (whole + edge).sum(axis=1)

    mean_sine, east, north = (integral(f) for f in integrands)
    lit = (step_lit + np.where(crossing, lit_part, 0.0)).sum(axis=1)
    with np.errstate(invalid="ignore", divide="ignore"):
        zenith = np.degrees(np.arccos(np.minimum(mean_sine / lit, 1.0)))
    azimuth = np.degrees(np.arctan2(east, north)) % 360
    return {
        "mean_cos_zenith": mean_sine / seconds,
        "sunlit_fraction": lit / seconds,
        "effective_zenith": zenith,
        "effective_azimuth": azimuth,
    }


def random_intervals(count, seed):
    rng = np.random.default_rng(seed)
    days = rng.integers(0, 40 * 366, count).astype("timedelta64[D]")
    seconds = rng.integers(0, 86400, count).astype("timedelta64[s]")
    start = np.datetime64("1990-01-01T00:00:00", "s") + days + seconds
    return start, rng.uniform(-90, 90, count), rng.uniform(-180, 180, count)


def polar_intervals():
    """Polar day and night, the poles near the equinoxes, and the sun grazing the
    horizon near the polar circles, where it sets and rises again within minutes."""
    starts, latitudes = [], []
    for latitude in (90, -90, 89.99, -89.99, 80, -80, 70):
        for day in ("2024-03-20T00", "2024-06-21T00", "2024-09-22T12", "2024-12-21T00"):
            for hour in range(0, 24, 3):
                starts.append(np.datetime64(day, "s") + np.timedelta64(hour, "h"))
                latitudes.append(latitude)
    for latitude in np.linspace(66.50, 66.62, 13):
        for hour in range(-2, 2):
            starts.append(np.datetime64("2024-06-20T00", "s") + np.timedelta64(hour, "h"))
            latitudes.append(latitude)
            starts.append(np.datetime64("2024-12-21T00", "s") + np.timedelta64(hour, "h"))
            latitudes.append(-latitude)
    return np.array(starts), np.array(latitudes, dtype=float), np.zeros(len(starts))


@pytest.mark.parametrize("seconds", [3600, 900])
@pytest.mark.parametrize("cases", ["random", "polar"])
def test_agrees_with_one_second_integration(seconds, cases):
    if cases == "random":
        start, latitude, longitude = random_intervals(300, seconds)
    else:
        start, latitude, longitude = polar_intervals()
    expected = brute_force(start, seconds, latitude, longitude)
    got = vexo.interval_solar_position(
        start, latitude, longitude, freq=datetime.timedelta(seconds=seconds), label="left"
    )
    partly = (expected["sunlit_fraction"] > 0) & (expected["sunlit_fraction"] < 1)
    # The cases hold sunrises and sunsets inside intervals, whole days and whole nights.
    assert partly.sum() >= 5
    assert (expected["sunlit_fraction"] == 1).sum() >= 5
    assert (expected["sunlit_fraction"] == 0).sum() >= 5
    for name in ("mean_cos_zenith", "sunlit_fraction"):
        np.testing.assert_allclose(got[name], expected[name], rtol=0, atol=1e-7, err_msg=name)
    lit = expected["sunlit_fraction"] > 0.01
    np.testing.assert_allclose(
        got["effective_zenith"][lit], expected["effective_zenith"][lit], rtol=0, atol=1e-3
    )
    azimuth_difference = (
        got["effective_azimuth"] - expected["effective_azimuth"] + 180
    ) % 360 - 180
    assert np.abs(azimuth_difference[lit]).max() < 1e-3
    dark = expected["sunlit_fraction"] == 0
    assert np.isnan(got["effective_zenith"][dark]).all()
    assert np.isnan(got["effective_azimuth"][dark]).all()


def test_a_day_is_the_mean_of_its_hours():
    hours = np.datetime64("2024-06-21T00", "s") + np.arange(24).astype("timedelta64[h]")
    # The same Earth rotation for both: by default each interval takes its middle's.
    rotation = {"delta_t": 69.0, "delta_ut1": 0.0, "label": "left"}
    hourly = vexo.interval_solar_position(hours, 60.0, 10.0, freq="1h", **rotation)
    daily = vexo.interval_solar_position(hours[:1], 60.0, 10.0, freq="1D", **rotation)
    for name in ("mean_cos_zenith", "sunlit_fraction"):
        assert daily[name][0] == pytest.approx(hourly[name].mean(), abs=1e-9)


@pytest.mark.parametrize(
    "label, shift", [("right", np.timedelta64(0, "m")), ("left", np.timedelta64(60, "m")),
                     ("center", np.timedelta64(30, "m"))]
)  # fmt: skip
def test_label_places_the_interval(label, shift):
    # Each label names the same intervals, those ending at `ends`.
    ends = np.datetime64("2024-03-20T05", "s") + np.arange(6).astype("timedelta64[h]")
    expected = vexo.interval_solar_position(ends, 48.0, 2.0, freq="1h")
    got = vexo.interval_solar_position(ends - shift, 48.0, 2.0, freq="60min", label=label)
    for name in vexo.intervals.INTERVAL_COLUMNS:
        np.testing.assert_array_equal(got[name], expected[name])


@pytest.mark.parametrize(
    "freq",
    ["1h", pd.Timedelta(hours=1), pd.tseries.offsets.Hour(1), datetime.timedelta(hours=1),
     np.timedelta64(1, "h"), np.timedelta64(3_600_000_000_000, "ns")],
)  # fmt: skip
def test_freq_types(freq):
    ends = np.datetime64("2024-03-20T08", "s") + np.arange(3).astype("timedelta64[h]")
    expected = vexo.interval_solar_position(ends, 48.0, 2.0, freq="1h")
    got = vexo.interval_solar_position(ends, 48.0, 2.0, freq=freq)
    np.testing.assert_array_equal(got["mean_cos_zenith"], expected["mean_cos_zenith"])


def test_dataframe_on_an_index_and_broadcast_arrays():
    index = pd.date_range("2024-06-21 04:00", periods=4, freq="1h", tz="Europe/Berlin")
    frame = vexo.interval_solar_position(index, 52.5, 13.4, freq="1h")
    assert list(frame.columns) == list(vexo.intervals.INTERVAL_COLUMNS)
    assert frame.index is index
    grid = vexo.interval_solar_position(
        index.to_numpy()[:, None], np.array([52.5, 0.0, -52.5]), 13.4, freq="1h"
    )
    assert grid["sunlit_fraction"].shape == (4, 3)
    np.testing.assert_array_equal(grid["mean_cos_zenith"][:, 0], frame["mean_cos_zenith"])
    # A single interval gives arrays of shape ().
    one = vexo.interval_solar_position(index[0].to_pydatetime(), 52.5, 13.4, freq="1h")
    assert one["mean_cos_zenith"].shape == ()


@pytest.mark.parametrize("freq, label", [("15min", "right"), ("1h", "left"), ("D", "center")])
def test_the_index_gives_its_own_freq(freq, label):
    index = pd.date_range("2024-06-21", periods=30, freq=freq, tz="Europe/Berlin")
    frame = vexo.interval_solar_position(index, 52.5, 13.4, label=label)
    assert frame.equals(vexo.interval_solar_position(index, 52.5, 13.4, freq=freq, label=label))
    # A freq given wins over the index's.
    given = vexo.interval_solar_position(index, 52.5, 13.4, freq="5min", label=label)
    assert not given.equals(frame)


@pytest.mark.parametrize(
    "time, message",
    [
        (pd.DatetimeIndex(["2024-06-21 10:00", "2024-06-21 11:00"]), "time.freq is None"),
        (np.array(["2024-06-21T10"], dtype="datetime64[s]"), "a pandas DatetimeIndex with a"),
        (pd.date_range("2024-01-01", periods=3, freq="MS"), "fixed length"),
    ],
    ids=["index without freq", "array", "month starts"],
)
def test_freq_is_required_where_the_time_has_none_that_serves(time, message):
    with pytest.raises((TypeError, ValueError), match=message):
        vexo.interval_solar_position(time, 52.5, 13.4)


def test_nat_gives_nan_and_threads_do_not_change_results():
    start, latitude, longitude = random_intervals(5000, 7)
    start[3] = np.datetime64("NaT", "ns")
    many = vexo.interval_solar_position(start, latitude, longitude, freq="15min")
    one = vexo.interval_solar_position(start, latitude, longitude, freq="15min", threads=1)
    for name in vexo.intervals.INTERVAL_COLUMNS:
        np.testing.assert_array_equal(many[name], one[name])
        assert np.isnan(many[name][3])


# A series of ten-minute intervals, and the same with every third one NaT: the
# others keep their bits. The NaTs once cut the series into runs that made the
# whole call take another way to the positions.
def test_each_interval_depends_on_its_own_inputs_alone():
    start = np.datetime64("2024-03-01", "ns") + np.arange(30_000) * np.timedelta64(10, "m")
    thinned = start.copy()
    thinned[::3] = np.datetime64("NaT")
    whole = vexo.interval_solar_position(start, 45.0, 10.0, freq="10min")
    some = vexo.interval_solar_position(thinned, 45.0, 10.0, freq="10min")
    kept = ~np.isnat(thinned)
    for name in vexo.intervals.INTERVAL_COLUMNS:
        np.testing.assert_array_equal(whole[name][kept], some[name][kept], err_msg=name)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"freq": "1MS"}, ValueError, "fixed length"),
        ({"freq": "0h"}, ValueError, "above 0"),
        ({"freq": np.timedelta64(-1, "h")}, ValueError, "above 0"),
        ({"freq": np.timedelta64("NaT", "s")}, ValueError, "NaT"),
        ({"freq": np.timedelta64(1, "M")}, ValueError, "fixed length"),
        ({"freq": "400D"}, ValueError, "366 days"),
        ({"freq": 3600}, TypeError, "freq must be"),
        ({"freq": "1h", "label": "end"}, ValueError, "label must be"),
        ({"freq": "1h", "latitude": 91.0}, ValueError, "latitude out of range: -90 to 90 degrees"),
        ({"freq": "1h", "delta_t": 9000.0}, ValueError, "delta_t out of range"),
    ],
)
def test_bad_input_is_refused(arguments, error, message):
    call = {"latitude": 10.0, **arguments}
    latitude = call.pop("latitude")
    with pytest.raises(error, match=message):
        vexo.interval_solar_position(np.datetime64("2024-01-01T12", "s"), latitude, 0.0, **call)


def test_an_interval_past_the_last_year_is_refused():
    last = np.array(["6000-12-31T23:30"], dtype="datetime64[s]")
    fixed = {"delta_t": 0.0, "delta_ut1": 0.0}
    assert vexo.interval_solar_position(last, 0.0, 0.0, freq="30min", **fixed)[
        "sunlit_fraction"
    ].size
    with pytest.raises(ValueError, match="time out of range: years -2000 to 6000"):
        vexo.interval_solar_position(last, 0.0, 0.0, freq="1h", label="left", **fixed)


def test_xarray_and_dask_give_the_arrays_result():
    xr = pytest.importorskip("xarray")
    pytest.importorskip("dask")
    ends = np.datetime64("2024-03-20T00", "ns") + np.arange(48).astype("timedelta64[h]")
    latitude, longitude = np.array([-60.0, 0.0, 45.0, 89.0]), np.array([-120.0, 0.0, 100.0])
    expected = vexo.interval_solar_position(
        ends[:, None, None], latitude[:, None], longitude, freq="1h"
    )
    time = xr.DataArray(ends, dims="time")
    lat = xr.DataArray(latitude, dims="lat")
    lon = xr.DataArray(longitude, dims="lon")
    eager = vexo.interval_solar_position(time, lat, lon, freq="1h")
    lazy = vexo.interval_solar_position(time.chunk({"time": 10}), lat, lon, freq="1h")
    assert lazy["mean_cos_zenith"].chunks is not None
    for name in vexo.intervals.INTERVAL_COLUMNS:
        assert eager[name].dims == ("time", "lat", "lon")
        np.testing.assert_array_equal(eager[name].values, expected[name])
        np.testing.assert_array_equal(lazy[name].values, expected[name])
    with pytest.raises(ValueError, match="label must be"):
        vexo.interval_solar_position(time.chunk({"time": 10}), lat, lon, freq="1h", label="x")
