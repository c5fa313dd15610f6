"""solar_position over xarray DataArrays: eager, and lazy on dask with worker processes."""

import datetime
import subprocess
import sys

import numpy as np
import pytest

import vexo

xr = pytest.importorskip("xarray")
dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

COLUMNS = ("apparent_zenith", "zenith", "apparent_elevation", "elevation", "azimuth")
COLUMNS += ("equation_of_time",)

TIMES = np.concatenate(
    [
        np.arange("2024-06-20T00", "2024-06-21T06", dtype="datetime64[h]"),
        [np.datetime64("NaT", "ns")],
        np.arange("1850-12-21T10", "1850-12-21T13", dtype="datetime64[h]"),
    ]
).astype("datetime64[ns]")
LATITUDES = np.array([-60.0, 0.0, 45.0, 89.5])
LONGITUDES = np.array([-179.5, 0.0, 120.0])


def grid(chunks=None, times=TIMES):
    time = xr.DataArray(times, dims="time", coords={"time": times})
    lat = xr.DataArray(LATITUDES, dims="lat", coords={"lat": LATITUDES})
    lon = xr.DataArray(LONGITUDES, dims="lon", coords={"lon": LONGITUDES})
    if chunks:
        time, lat, lon = (a.chunk({a.dims[0]: chunks[a.dims[0]]}) for a in (time, lat, lon))
    return time, lat, lon


def plain_grid(**arguments):
    """The plain engine over the same grid, broadcast by position."""
    return vexo.solar_position(
        TIMES[:, None, None], LATITUDES[None, :, None], LONGITUDES[None, None, :], **arguments
    )


def assert_same(dataset, expected, columns=COLUMNS):
    assert set(dataset.data_vars) == set(columns)
    for name in columns:
        np.testing.assert_array_equal(dataset[name].values, expected[name], err_msg=name)


@pytest.fixture(scope="module")
def cluster_client():
    # Worker processes, as on a real cluster: the engine and its arguments travel
    # to them by pickling, and each computes its own blocks. Any free port for the
    # scheduler's web page: another cluster on this machine may hold the usual one.
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=2, processes=True, dashboard_address=":0"
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        yield client


def test_eager_dataset_over_the_broadcast_of_the_dimensions():
    time, lat, lon = grid()
    elevation = xr.DataArray(
        np.array([[0.0, 100.0, 2500.0]] * 4), dims=("lat", "lon"), coords={"lat": LATITUDES}
    )
    dataset = vexo.solar_position(time, lat, lon, elevation, pressure=900.0)
    assert isinstance(dataset, xr.Dataset)
    assert dict(dataset.sizes) == {"time": TIMES.size, "lat": 4, "lon": 3}
    for name in COLUMNS:
        assert dataset[name].dims == ("time", "lat", "lon")
        assert isinstance(dataset[name].data, np.ndarray)
    np.testing.assert_array_equal(dataset["time"].values, TIMES)
    np.testing.assert_array_equal(dataset["lon"].values, LONGITUDES)
    assert_same(dataset, plain_grid(elevation=elevation.values[None], pressure=900.0))
    assert np.isnan(dataset["zenith"].sel(time=np.datetime64("NaT", "ns")).values).all()


def test_a_dimension_shared_by_arguments_is_one_dimension():
    # Sites along one dimension, each with its own latitude and longitude.
    sites = {"site": ["a", "b", "c"]}
    lat = xr.DataArray(LATITUDES[:3], dims="site", coords=sites)
    lon = xr.DataArray(LONGITUDES, dims="site", coords=sites)
    time = xr.DataArray(TIMES[:5], dims="time")
    dataset = vexo.solar_position(time, lat, lon, surface_tilt=30.0, surface_azimuth=180.0)
    assert dataset["azimuth"].dims == ("time", "site")
    assert list(dataset["site"].values) == ["a", "b", "c"]
    expected = vexo.solar_position(
        TIMES[:5, None], LATITUDES[:3], LONGITUDES, surface_tilt=30.0, surface_azimuth=180.0
    )
    assert_same(dataset, expected, COLUMNS + ("aoi",))


def test_chunked_arguments_give_a_lazy_dataset_equal_to_the_eager_one(cluster_client):
    eager = vexo.solar_position(*grid(), delta_ut1=0.0)
    lazy = vexo.solar_position(*grid(chunks={"time": 7, "lat": 2, "lon": 3}), delta_ut1=0.0)
    for name in COLUMNS:
        assert isinstance(lazy[name].data, dask.array.Array)
        assert lazy[name].chunks == ((7, 7, 7, 7, 6), (2, 2), (3,))
    computed = lazy.compute()
    assert_same(computed, {name: eager[name].values for name in COLUMNS})
    # The blocks were computed in the worker processes.
    assert any(cluster_client.run(adapter_imported).values())


def adapter_imported():
    return "vexo._xarray" in sys.modules


def test_large_blocks_of_a_grid_equal_the_eager_result():
    # Blocks of thousands of positions, where a series of single sites would be
    # interpolated: the sites sharing each hour keep every result exact.
    hours = np.arange("2024-03-01T00", "2024-03-03T00", dtype="datetime64[h]")
    lat, lon = np.arange(88.5, -90, -3.0), np.arange(-178.5, 180, 3.0)
    time, lat, lon = (
        xr.DataArray(values, dims=name, coords={name: values})
        for name, values in (("time", hours.astype("M8[ns]")), ("lat", lat), ("lon", lon))
    )
    eager = vexo.solar_position(time, lat, lon)
    lazy = vexo.solar_position(time.chunk(time=24), lat.chunk(lat=30), lon.chunk(lon=120))
    with dask.config.set(scheduler="synchronous"):
        assert_same(lazy.compute(), {name: eager[name].values for name in COLUMNS})


def test_a_reduction_runs_chunk_by_chunk_on_the_cluster(cluster_client):
    hours = np.arange("2024-06-20T00", "2024-06-22T00", dtype="datetime64[h]")
    time, lat, lon = grid(chunks={"time": 6, "lat": 4, "lon": 1}, times=hours.astype("M8[ns]"))
    cosine = np.cos(np.radians(vexo.solar_position(time, lat, lon)["zenith"])).clip(min=0)
    daily = cosine.resample(time="1D").mean().compute()
    plain = vexo.solar_position(hours[:, None, None], LATITUDES[:, None], LONGITUDES)
    expected = np.cos(np.radians(plain["zenith"])).clip(min=0).reshape(2, 24, 4, 3).mean(axis=1)
    assert daily.dims == ("time", "lat", "lon")
    np.testing.assert_allclose(daily.values, expected, rtol=1e-13, atol=1e-15)


@pytest.mark.parametrize(("threads", "per_task"), [(None, 1), (3, 3)])
def test_each_dask_task_computes_on_one_thread_unless_told(monkeypatch, threads, per_task):
    from vexo import solar

    seen = []
    engine = solar.solar_position_arrays

    def recording(*args, threads, **kwargs):
        seen.append(threads)
        return engine(*args, threads=threads, **kwargs)

    monkeypatch.setattr(solar, "solar_position_arrays", recording)
    lazy = vexo.solar_position(*grid(chunks={"time": 10, "lat": 4, "lon": 3}), threads=threads)
    with dask.config.set(scheduler="synchronous"):
        lazy.compute()
    assert seen and set(seen) == {per_task}
    seen.clear()
    vexo.solar_position(*grid(), threads=threads)
    assert seen == [threads]  # eager: every core unless told


@pytest.mark.parametrize("chunked", [False, True])
def test_a_value_out_of_range_names_the_parameter(chunked):
    time, lat, lon = grid(chunks={"time": 10, "lat": 4, "lon": 3} if chunked else None)
    with pytest.raises(ValueError, match="(?i)latitude"):
        vexo.solar_position(time, lat * 2, lon).compute()


NOON = np.datetime64("2024-06-21T12", "ns")
LAT_95_LAST = np.r_[np.zeros(10), 95.0]


@pytest.mark.parametrize(
    ("time", "latitude", "longitude", "place"),
    [
        (xr.DataArray([NOON], dims="time"), xr.DataArray(LAT_95_LAST, dims="lat").chunk(lat=4),
         5.0, "(0, 10)"),
        (NOON, xr.DataArray(LAT_95_LAST, dims="lat").chunk(lat=4), 5.0, "10"),
        # The result's dimensions in the order the arguments name them; unchunked
        # arguments beside chunked ones.
        (NOON, xr.DataArray(LAT_95_LAST, dims="lat").chunk(lat=3),
         xr.DataArray(np.zeros(3), dims="lon"), "(10, 0)"),
        (xr.DataArray(np.full(7, NOON), dims="time").chunk(time=2), 0.0,
         xr.DataArray(np.zeros((7, 6)), dims=("time", "site")).where(
             lambda lon: (lon.time != 5) | (lon.site != 4), 200.0).chunk(time=2, site=3),
         "(5, 4)"),
    ],
)  # fmt: skip
def test_a_refusal_in_a_block_names_the_place_in_the_whole_array(time, latitude, longitude, place):
    lazy = vexo.solar_position(time, latitude, longitude)
    with dask.config.set(scheduler="synchronous"), pytest.raises(ValueError) as refused:
        lazy.compute()
    assert str(refused.value).endswith(f" at index {place}"), refused.value


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ({"threads": 0}, ValueError, "threads must be 1 or more"),
        ({"threads": 1.5}, TypeError, "threads must be an integer"),
        ({"surface_tilt": 30.0}, TypeError, "surface_tilt and surface_azimuth"),
    ],
)
def test_bad_arguments_of_a_lazy_call_are_refused_at_the_call(arguments, error, message):
    with pytest.raises(error, match=message):
        vexo.solar_position(*grid(chunks={"time": 10, "lat": 4, "lon": 3}), **arguments)


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ({"latitude": LATITUDES}, "latitude is an array without dimension names"),
        (
            {"longitude": xr.DataArray(LONGITUDES, dims="lat", coords={"lat": [1.0, 2.0, 3.0]})},
            "cannot align|indexes along dimension 'lat' are not equal",
        ),
    ],
)
def test_arguments_that_do_not_line_up_are_refused(arguments, message):
    time, lat, lon = grid()
    given = {"latitude": lat, "longitude": lon, **arguments}
    with pytest.raises(ValueError, match=message):
        vexo.solar_position(time, given["latitude"], given["longitude"])


def test_one_instant_over_a_labelled_grid():
    _, lat, lon = grid()
    noon = datetime.datetime(2024, 6, 21, 12, tzinfo=datetime.timezone.utc)
    dataset = vexo.solar_position(noon, lat, lon)
    assert dataset["zenith"].dims == ("lat", "lon")
    expected = vexo.solar_position(
        np.datetime64("2024-06-21T12:00"), LATITUDES[:, None], LONGITUDES
    )
    assert_same(dataset, expected)


FIRST_CALLS = """
import threading
import numpy as np
import vexo
barrier = threading.Barrier(8)
def call():
    barrier.wait()
    vexo.solar_position(np.array(["2024-06-21T12"], "M8[s]"), 45.0, 0.0, threads=1)
threads = [threading.Thread(target=call) for _ in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("all computed")
"""


def test_threads_of_a_fresh_process_make_their_first_calls_together():
    # What the threads of a new dask worker do with their first blocks.
    try:
        done = subprocess.run(
            [sys.executable, "-c", FIRST_CALLS], capture_output=True, text=True, timeout=120
        )
    except subprocess.TimeoutExpired:
        pytest.fail("threads making their first engine calls at once never finished")
    assert done.stdout == "all computed\n", done.stderr


@pytest.mark.parametrize("chunks", [None, {"time": 7, "lat": 2, "lon": 3}])
def test_a_single_output_is_a_dataset_of_one_variable(chunks):
    dataset = vexo.solar_position(*grid(chunks), outputs=["earth_sun_distance"])
    assert_same(
        dataset, plain_grid(outputs=["earth_sun_distance"]), columns=("earth_sun_distance",)
    )
