"""Inputs at the edges of what the array API reads: results too large to hold,
instants too far from 1970 for a unit cast, values that are not numbers, unordered
times, tz-aware times in xarray, and temperatures without refraction."""

import datetime as dt
import decimal

import numpy as np
import pandas as pd
import pytest

import vexo

NOON = np.datetime64("2024-06-21T12:00")


@pytest.mark.parametrize(
    "latitude_shape, longitude_shape",
    [
        ((2**31, 1), (1, 2**32)),  # 2**63 positions: no int64 counts them
        ((2**20, 1), (1, 2**24)),  # 768 TiB of results
    ],
)
def test_a_result_beyond_memory_is_refused_with_its_size(latitude_shape, longitude_shape):
    latitude = np.broadcast_to(0.0, latitude_shape)
    longitude = np.broadcast_to(0.0, longitude_shape)
    positions = latitude_shape[0] * longitude_shape[1]
    with pytest.raises(ValueError, match="too large") as refusal:
        vexo.solar_position(NOON, latitude, longitude)
    assert f"{positions:,} positions" in str(refusal.value)
    assert "iB" in str(refusal.value)


def test_shapes_that_do_not_broadcast_are_still_named():
    with pytest.raises(ValueError, match=r"do not broadcast.*latitude \(2, 3\)"):
        vexo.solar_position(np.full((3, 2), NOON), np.zeros((2, 3)), 0.0)


@pytest.mark.parametrize("function", [vexo.delta_t, vexo.delta_ut1])
@pytest.mark.parametrize(
    "ticks, unit",
    [
        (2**62, "Y"),  # years to days wrap around
        (2**40, "M"),
        (2**60, "W"),
        (2**63 - 1, "D"),  # days counted from the table's first day wrap around
        (-(2**63) + 1, "D"),
        (2**50, "7D"),  # a multiple of a day, to seconds
        (2**62, "h"),
    ],
)
def test_earth_rotation_refuses_instants_a_cast_would_wrap(function, ticks, unit):
    time = np.array([0, ticks], dtype=np.int64).view(f"datetime64[{unit}]")
    with pytest.raises(ValueError, match=r"time out of range.*1970; got .* at index 1"):
        function(time)


@pytest.mark.parametrize("unit", ["Y", "M", "D", "6h", "m"])
def test_earth_rotation_reads_coarse_units_as_their_instants(unit):
    time = np.array(["1850-01-01", "2024-01-01", "3000-01-01", "NaT"], f"datetime64[{unit}]")
    expected = vexo.delta_t(time.astype("datetime64[s]"))
    np.testing.assert_allclose(vexo.delta_t(time), expected, rtol=0, atol=1e-6)


@pytest.mark.parametrize(
    "latitude, quoted",
    [
        ("40.5", "'40.5' (str)"),
        (["40.5"], "'40.5' (str) at index 0"),
        (np.array(["40.5"], dtype=object), "'40.5' (str) at index 0"),
        (np.array([[1.0, "40.5"]], dtype=object), "'40.5' (str) at index (0, 1)"),
        ([40.0, "x"], "'x' (str) at index 1"),
        (np.array([None], dtype=object), "None (NoneType) at index 0"),
        ([1.0, None], "None (NoneType) at index 1"),
        (None, "None (NoneType)"),
        ([True], "True (bool) at index 0"),
        (np.array([1.0, {2.0}], dtype=object), "{2.0} (set) at index 1"),
    ],
)
def test_what_is_not_a_number_is_refused_as_given(latitude, quoted):
    with pytest.raises(TypeError) as refusal:
        vexo.solar_position(NOON, latitude, 0.0)
    assert str(refusal.value) == f"latitude must be a number or an array of numbers, not {quoted}"


def test_numbers_held_as_objects_are_read():
    given = np.array([40, 40.5, np.float32(41.0), decimal.Decimal("-12.25")], dtype=object)
    result = vexo.solar_position(NOON, given, 0.0)
    expected = vexo.solar_position(NOON, np.array([40, 40.5, 41.0, -12.25]), 0.0)
    assert np.array_equal(result["zenith"], expected["zenith"])


@pytest.mark.parametrize("times", [{dt.datetime(2024, 1, 1)}, frozenset({dt.datetime(2024, 1, 1)})])
@pytest.mark.parametrize("function", [vexo.solar_position, vexo.delta_t])
def test_unordered_times_are_refused(times, function):
    arguments = (40.0, 0.0) if function is vexo.solar_position else ()
    with pytest.raises(TypeError, match=f"not a {type(times).__name__}: its items have no order"):
        function(times, *arguments)


def test_times_of_a_dict_keep_its_order():
    times = dict.fromkeys([dt.datetime(2024, 1, 1, 12), dt.datetime(2024, 1, 1, 6)])
    result = vexo.solar_position(times.keys(), 40.0, 0.0)
    expected = vexo.solar_position(list(times), 40.0, 0.0)
    assert np.array_equal(result["zenith"], expected["zenith"])


def test_a_tz_aware_pandas_array_is_converted_to_utc():
    index = pd.date_range("2024-03-30 22:00", periods=6, freq="2h", tz="Europe/Paris")
    expected = vexo.solar_position(index.tz_convert(None).to_numpy(), 40.0, 0.0)
    result = vexo.solar_position(index.array, 40.0, 0.0)
    assert np.array_equal(result["zenith"], expected["zenith"])


def test_tz_aware_times_in_a_data_array_are_converted_to_utc():
    xr = pytest.importorskip("xarray")
    index = pd.date_range("2024-03-30 22:00", periods=6, freq="2h", tz="Europe/Paris")
    expected = vexo.solar_position(index.tz_convert(None).to_numpy(), 40.0, 0.0)
    result = vexo.solar_position(xr.DataArray(index, dims="time"), 40.0, 0.0)
    assert np.array_equal(result["zenith"].values, expected["zenith"])
    objects = xr.DataArray(np.array(list(index), dtype=object), dims="time")
    assert np.array_equal(vexo.solar_position(objects, 40.0, 0.0)["zenith"], result["zenith"])


def test_chunked_times_that_are_not_datetime64_are_refused_before_computing():
    xr = pytest.importorskip("xarray")
    pytest.importorskip("dask")
    index = pd.date_range("2024-01-01", periods=4, freq="h", tz="Europe/Paris")
    times = xr.DataArray(np.array(list(index), dtype=object), dims="time").chunk(time=2)
    with pytest.raises(TypeError, match="datetime64 array \\(UTC\\) when chunked.*convert it"):
        vexo.solar_position(times, 40.0, 0.0)


@pytest.mark.parametrize("temperature", [-273.15, -274.0, -1e300])
def test_a_temperature_at_or_below_absolute_zero_is_refused_as_such(temperature):
    with pytest.raises(ValueError, match=r"temperature out of range.*absolute zero"):
        vexo.solar_position(NOON, 40.0, 0.0, temperature=np.array([12.0, temperature]))


def test_the_records_own_temperature_range_is_kept():
    result = vexo.solar_position(NOON, 40.0, 0.0, temperature=-272.9999)
    assert np.isfinite(result["apparent_zenith"])
    with pytest.raises(ValueError, match="above -273") as refusal:
        vexo.solar_position(NOON, 40.0, 0.0, temperature=-273.0)
    assert "absolute zero" not in str(refusal.value)


def test_a_lazy_result_is_built_in_memory_of_its_blocks_not_its_positions():
    xr = pytest.importorskip("xarray")
    dask_array = pytest.importorskip("dask.array")
    tracemalloc = pytest.importorskip("tracemalloc")
    seconds = dask_array.arange(10**8, chunks=10**7) + 946684800
    time = xr.DataArray(seconds.astype("datetime64[s]"), dims="time")
    tracemalloc.start()
    try:
        result = vexo.solar_position(time, 40.0, -105.0, delta_t=69.0, delta_ut1=0.0)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert result["zenith"].shape == (10**8,)
    # An array of the positions of the dimension would be 800 MB.
    assert peak < 20 * 2**20, f"{peak / 2**20:.0f} MiB to build a lazy result"


def test_a_lazy_refusal_names_the_first_position_of_the_eager_call_in_every_run():
    xr = pytest.importorskip("xarray")
    dask = pytest.importorskip("dask")
    time = xr.DataArray(
        np.datetime64("2024-01-01T00", "ns") + np.arange(50) * 3600 * 10**9, dims="time"
    )
    latitude = xr.DataArray(np.linspace(-80.0, 80.0, 17), dims="lat")
    latitude[7], latitude[15] = 95.0, -100.0
    longitude = xr.DataArray(np.zeros((50, 17)), dims=("time", "lat"))
    longitude[45, 2] = 200.0  # refused at a later position, in an earlier block of lat
    with pytest.raises(ValueError) as eager:
        vexo.solar_position(time, latitude, longitude)
    assert str(eager.value).endswith(" at index (0, 7)")
    lazy = vexo.solar_position(
        time.chunk(time=5), latitude.chunk(lat=3), longitude.chunk(time=5, lat=3)
    )
    messages = set()
    with dask.config.set(scheduler="threads", num_workers=8):
        for _ in range(20):
            with pytest.raises(ValueError) as refused:
                lazy.compute()
            messages.add(str(refused.value))
    assert messages == {str(eager.value)}


# Beyond about 1.35e11 m the observer stands level with the Sun and the topocentric
# formulas give declinations past the pole: every entry point that takes an
# elevation refuses one above 1e11 m with the bound, and takes the bound itself.
@pytest.mark.parametrize(
    "compute",
    [
        lambda h: vexo.solar_position(NOON, 0.0, -151.6, h, outputs=["declination"]),
        lambda h: vexo.sun_events(np.array(["2024-06-21"], "M8[D]"), 45.0, 10.0, h),
        lambda h: vexo.sun_event(NOON, 45.0, 10.0, "sunset", elevation=h),
        lambda h: vexo.interval_solar_position(
            np.array(["2024-06-21T10:00"], "M8[ns]"), 45.0, 10.0, h, freq="1h"
        ),
    ],
    ids=["positions", "events", "next event", "intervals"],
)
def test_an_elevation_beyond_the_topocentric_formulas_is_refused(compute):
    with pytest.raises(ValueError, match=r"elevation out of range: -6500000 to 1e11 metres"):
        compute(1e12)
    compute(1e11)
