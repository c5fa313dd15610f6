"""vexo.solar_position: the published example, pvlib's meanings, and the same
results across threads, shapes, layouts and NaT."""

import threading

import numpy as np
import pandas as pd
import pytest
from spa_reference import random_observations

import vexo


def test_published_example():
    # 2003-10-17 12:30:30 at UTC-7; the record's values to the precision published.
    result = vexo.solar_position(
        np.datetime64("2003-10-17T19:30:30"),
        39.742476,
        -105.1786,
        1830.14,
        pressure=820,
        temperature=11,
        delta_t=67,
        delta_ut1=0,
        surface_tilt=30,
        surface_azimuth=170,
    )
    assert float(result["apparent_zenith"]) == pytest.approx(50.11162, abs=5e-6)
    assert float(result["azimuth"]) == pytest.approx(194.34024, abs=5e-6)
    assert float(result["aoi"]) == pytest.approx(25.18700, abs=5e-6)
    assert float(result["equation_of_time"]) == pytest.approx(14.6415, abs=5e-5)


@pytest.mark.parametrize(
    "latitude, longitude, elevation, time",
    [
        (39.742476, -105.1786, 1830.14, "2003-10-17T19:30:30"),
        (-33.8688, 151.2093, 58.0, "2024-06-21T02:00:00"),
        (78.2232, 15.6267, 10.0, "2021-12-21T11:00:00"),
        (0.0, 0.0, 0.0, "2000-01-01T12:00:00"),
    ],
)
def test_columns_mean_what_pvlib_get_solarposition_means(latitude, longitude, elevation, time):
    pvlib = pytest.importorskip("pvlib")
    index = pd.DatetimeIndex([time], tz="UTC")
    # pvlib knows no UT1 - UTC: it takes UT1 for UTC.
    ours = vexo.solar_position(index, latitude, longitude, elevation, delta_t=67.0, delta_ut1=0)
    theirs = pvlib.solarposition.get_solarposition(
        index,
        latitude,
        longitude,
        elevation,
        pressure=101325.0,
        temperature=12.0,
        method="nrel_numpy",
        delta_t=67.0,
    )
    assert list(ours.columns) == [c for c in theirs.columns if c in ours.columns]
    for column in ours.columns:
        assert ours[column].iloc[0] == pytest.approx(theirs[column].iloc[0], abs=1e-5), column


def test_aoi_agrees_with_pvlib():
    pvlib = pytest.importorskip("pvlib")
    rng = np.random.default_rng(5)
    time = np.datetime64("2024-01-01", "s") + rng.integers(0, 366 * 86400, 2000)
    tilt, azimuth = rng.uniform(0, 90, 2000), rng.uniform(0, 360, 2000)
    result = vexo.solar_position(
        time, 47.0, 8.0, delta_t=69.0, surface_tilt=tilt, surface_azimuth=azimuth
    )
    expected = pvlib.irradiance.aoi(tilt, azimuth, result["apparent_zenith"], result["azimuth"])
    np.testing.assert_allclose(result["aoi"], expected, rtol=0, atol=1e-7)


def test_threads_give_identical_results():
    observations = random_observations(50_000, seed=7, first_year=1700, last_year=2250)
    one = vexo.solar_position(**observations, threads=1)
    for threads in (2, 15, None):
        many = vexo.solar_position(**observations, threads=threads)
        for name in one:
            assert np.array_equal(one[name], many[name], equal_nan=True), (threads, name)
    dense = np.datetime64("2024-01-01", "m") + np.arange(200_000)
    one = vexo.solar_position(dense, 10.0, 20.0, threads=1)
    many = vexo.solar_position(dense, 10.0, 20.0, threads=None)
    assert all(np.array_equal(one[name], many[name]) for name in one)


@pytest.mark.parametrize("length", [1000, 4096])
def test_a_series_cut_into_calls_gives_the_same_bits(length):
    # One site's series, as dask blocks or a command's chunks cut it.
    time = np.datetime64("1881-04-30T11:09:47") + np.timedelta64(37, "s") * np.arange(40_000)
    whole = vexo.solar_position(time, 39.74, -105.18, 1830.0)
    parts = [
        vexo.solar_position(time[i : i + length], 39.74, -105.18, 1830.0)
        for i in range(0, time.size, length)
    ]
    for name in whole:
        assert np.array_equal(whole[name], np.concatenate([p[name] for p in parts])), name


def test_concurrent_python_threads_get_their_own_results():
    observations = [random_observations(20_000, seed=s) for s in range(6)]
    expected = [vexo.solar_position(**o, threads=1)["azimuth"] for o in observations]
    got = [None] * len(observations)

    def work(k):
        got[k] = vexo.solar_position(**observations[k], threads=3)["azimuth"]

    workers = [threading.Thread(target=work, args=(k,)) for k in range(len(observations))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for k, values in enumerate(expected):
        assert np.array_equal(got[k], values)


@pytest.mark.parametrize(
    "time_shape, latitude_shape, shape",
    [
        ((), (), ()),
        ((5,), (), (5,)),
        ((), (4,), (4,)),
        ((4, 1), (1, 3), (4, 3)),
        ((2, 3), (3,), (2, 3)),
        ((2, 1, 3), (5, 1), (2, 5, 3)),
        ((0,), (), (0,)),
        ((3,), (0, 1), (0, 3)),
    ],
)
def test_arguments_broadcast_by_numpy_rules(time_shape, latitude_shape, shape):
    rng = np.random.default_rng(3)
    time = np.datetime64("2024-01-01", "s") + rng.integers(0, 10**8, time_shape)
    latitude = rng.uniform(-80, 80, latitude_shape)
    pressure = np.array([[900.0]])
    result = vexo.solar_position(time, latitude, 12.5, pressure=pressure.reshape(()), delta_t=69)
    assert set(result) == set(vexo.solar.COLUMNS)
    for name, values in result.items():
        assert isinstance(values, np.ndarray) and values.shape == shape, name
        assert values.dtype == np.float64
    full_time, full_latitude = np.broadcast_arrays(time, latitude)
    for index in list(np.ndindex(shape))[:12]:
        one = vexo.solar_position(
            full_time[index], float(full_latitude[index]), 12.5, pressure=900.0, delta_t=69
        )
        for name, values in result.items():
            assert values[index] == one[name], (index, name)


def test_non_contiguous_and_integer_arguments():
    time = (np.datetime64("2024-03-01", "ns") + np.timedelta64(7, "m") * np.arange(40)).reshape(
        8, 5
    )
    latitude = np.arange(-40, 40, 2, dtype=np.int32).reshape(5, 8).T
    result = vexo.solar_position(time[::2, ::-1], latitude[::2, ::-1], [10, 20, 30, 40, 50])
    expected = vexo.solar_position(
        np.ascontiguousarray(time[::2, ::-1]),
        np.ascontiguousarray(latitude[::2, ::-1], dtype=float),
        np.array([10.0, 20.0, 30.0, 40.0, 50.0]),
    )
    for name in result:
        assert np.array_equal(result[name], expected[name])
    swapped = vexo.solar_position(time[::2, ::-1], latitude[::2, ::-1].astype(">f8"), 10.0)
    assert np.array_equal(swapped["azimuth"][:, 0], expected["azimuth"][:, 0])


@pytest.mark.parametrize("delta_t", [None, 69.0])
def test_nat_gives_a_row_of_nan(delta_t):
    time = np.array(["2024-05-01T10:00", "NaT", "2024-05-01T12:00"], dtype="datetime64[s]")
    result = vexo.solar_position(
        time, 45.0, 7.0, delta_t=delta_t, surface_tilt=20, surface_azimuth=180
    )
    for name, values in result.items():
        assert np.isnan(values[1]), name
        assert np.isfinite(values[[0, 2]]).all(), name


def test_defaults_take_delta_t_and_delta_ut1_of_each_instant():
    time = np.array(["1750-01-01", "1900-06-01", "2024-01-01", "2200-01-01"], dtype="datetime64[s]")
    result = vexo.solar_position(time, 30.0, 60.0)
    explicit = vexo.solar_position(
        time, 30.0, 60.0, delta_t=vexo.delta_t(time), delta_ut1=vexo.delta_ut1(time)
    )
    for name in result:
        assert np.array_equal(result[name], explicit[name]), name
    zeros = vexo.solar_position(time, 30.0, 60.0, delta_t=0, delta_ut1=0)
    assert np.all(zeros["azimuth"] != result["azimuth"])


def test_refraction_separates_apparent_from_geometric_columns():
    time = np.datetime64("2024-06-21T04:00") + np.timedelta64(1, "h") * np.arange(16)
    result = vexo.solar_position(time, 48.0, 11.0, delta_t=69)
    np.testing.assert_allclose(result["zenith"] + result["elevation"], 90.0, atol=1e-12)
    np.testing.assert_allclose(
        result["apparent_zenith"] + result["apparent_elevation"], 90.0, atol=1e-12
    )
    assert np.all(result["apparent_elevation"] >= result["elevation"])
    airless = vexo.solar_position(time, 48.0, 11.0, delta_t=69, pressure=0)
    assert np.array_equal(airless["apparent_elevation"], airless["elevation"])


@pytest.mark.parametrize("outputs", [None, ["azimuth", "hour_angle"]])
def test_the_frame_holds_the_engines_rows_as_one_block(outputs):
    index = pd.date_range("2024-06-21", periods=5, freq="h", tz="Europe/Paris")
    frame = vexo.solar_position(index, 48.85, 2.35, outputs=outputs)
    values = frame.to_numpy()
    # One float64 block: the whole frame and each column are views of one array.
    assert values.dtype == np.float64 and values.base is not None
    for name in frame.columns:
        assert np.shares_memory(values, frame[name].to_numpy()), name
    plain = vexo.solar_position(index.tz_convert(None).to_numpy(), 48.85, 2.35, outputs=outputs)
    for name in frame.columns:
        assert np.array_equal(frame[name].to_numpy(), plain[name]), name
    frame.columns.name = "set by the caller"
    assert vexo.solar_position(index, 48.85, 2.35, outputs=outputs).columns.name is None


@pytest.mark.parametrize("unit", ["s", "ns"])
@pytest.mark.parametrize("earth_rotation", [{}, {"delta_t": 69.2, "delta_ut1": -0.1}])
def test_python_numbers_give_the_bits_of_arrays(unit, earth_rotation):
    # Python numbers take a shorter way to the engine than arrays do.
    time = np.array(["2024-06-21T05:00", "NaT", "1850-01-01T12:30"], dtype=f"datetime64[{unit}]")
    site = dict(latitude=48, longitude=2.35, elevation=35.0, pressure=1000, temperature=8.5)
    numbers = vexo.solar_position(time, **site, **earth_rotation)
    arrays = {name: np.array([value], dtype=np.float64) for name, value in site.items()}
    given = {name: np.array([value]) for name, value in earth_rotation.items()}
    expected = vexo.solar_position(time, **arrays, **given)
    assert list(numbers) == list(expected)
    for name in expected:
        assert np.array_equal(numbers[name], expected[name], equal_nan=True), name


@pytest.mark.parametrize(
    ("instant", "unit", "earth_rotation"),
    [
        ("2024-06-21T18:00:00.123456789", "ns", {}),
        ("NaT", "ns", {}),
        ("NaT", "s", {"delta_t": 69.2}),
        # The first instant after NaT, and the algorithm's first and last years.
        ("1677-09-21T00:12:43.145224193", "ns", {}),
        ("-2000-01-01T00:00", "s", {"delta_t": 69, "delta_ut1": -0.5}),
        ("6000-12-31T23:59:59", "s", {"delta_t": 8000.0}),
        ("1970-01-01", "ms", {}),
        ("2016-12-31T23:59:59.999999", "us", {"delta_ut1": 0.99}),
    ],
)
@pytest.mark.parametrize("shape", [(), (1,), (1, 1)])
def test_one_instant_gives_the_bits_of_the_general_path(instant, unit, earth_rotation, shape):
    # A call of one instant at a site of Python numbers takes the shortest way to the
    # engine; arrays of one value take the general one.
    time = np.full(shape, np.datetime64(instant, unit))
    site = dict(latitude=-33.9, longitude=151, elevation=58.0, pressure=1010, temperature=21.5)
    numbers = vexo.solar_position(time, **site, **earth_rotation)
    given = {name: np.asarray(value) for name, value in {**site, **earth_rotation}.items()}
    expected = vexo.solar_position(time, **given)
    assert list(numbers) == list(expected)
    for name in expected:
        assert numbers[name].shape == shape, name
        assert np.array_equal(numbers[name], expected[name], equal_nan=True), name


def test_the_frame_is_the_same_without_pandas_block_internals(monkeypatch):
    index = pd.date_range("2024-06-21", periods=30, freq="7min", tz="Asia/Tokyo")
    fast = vexo.solar_position(index, 35.7, 139.7)
    monkeypatch.setattr(vexo._results, "_block_internals", lambda pandas: None)
    public = vexo.solar_position(index, 35.7, 139.7)
    pd.testing.assert_frame_equal(fast, public, check_exact=True)
    fast["zenith"] = 0.0  # a frame like any other: its columns are the caller's to set
    fast["aoi"] = 1.0
    assert (fast["zenith"] == 0.0).all() and list(fast)[-1] == "aoi"


@pytest.mark.parametrize("zone", [None, "America/Denver"])
@pytest.mark.parametrize(
    "instants", [["2024-06-21 12:00"], ["NaT"], ["2024-01-01", "NaT", "2100-07-01"]]
)
def test_an_index_gives_the_frame_of_the_general_path(zone, instants):
    index = pd.DatetimeIndex(instants, tz=zone)
    site = dict(latitude=46.2, longitude=6.15, elevation=375, temperature=9.0)
    numbers = vexo.solar_position(index, **site)
    arrays = vexo.solar_position(index, **{name: np.asarray(v) for name, v in site.items()})
    assert numbers.index is index
    pd.testing.assert_frame_equal(numbers, arrays, check_exact=True)


@pytest.mark.parametrize(
    ("instant", "site"),
    [
        ("6001-01-01", {"delta_t": 69.0}),
        ("2024-06-21", {"latitude": 90.5}),
        ("2024-06-21", {"delta_t": float("nan")}),
        ("0100-01-01", {}),
    ],
)
def test_one_instant_is_refused_as_the_general_path_refuses_it(instant, site):
    time = np.array([instant], dtype="datetime64[s]")
    arguments = {"latitude": 10.0, "longitude": 20.0, **site}
    with pytest.raises(ValueError) as numbers:
        vexo.solar_position(time, **arguments)
    with pytest.raises(ValueError) as arrays:
        vexo.solar_position(time, **{name: np.asarray(v) for name, v in arguments.items()})
    assert str(numbers.value) == str(arrays.value)
