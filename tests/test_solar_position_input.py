"""What vexo.solar_position accepts and refuses: time types, result types, and a
clear error for every bad value."""

import datetime as dt
import subprocess
import sys
import zoneinfo

import numpy as np
import pandas as pd
import pytest
from conftest import unitless_nat

import vexo

SITE = dict(latitude=39.742476, longitude=-105.1786, elevation=1830.14, delta_t=67.0)
UTC_INSTANTS = np.array(
    ["2003-10-17T19:30:30.250", "2024-03-31T00:59:59", "1999-12-31T23:00:00"],
    dtype="datetime64[ms]",
)


def positions(result):
    return np.stack([np.asarray(result[name]) for name in vexo.solar.COLUMNS])


@pytest.fixture
def expected():
    return positions(vexo.solar_position(UTC_INSTANTS, **SITE))


@pytest.mark.parametrize(
    "make_time",
    [
        pytest.param(lambda t: t.astype("datetime64[ns]"), id="datetime64[ns]"),
        pytest.param(lambda t: t.astype("datetime64[us]"), id="datetime64[us]"),
        pytest.param(lambda t: t.astype("datetime64[10ms]"), id="datetime64[10ms]"),
        pytest.param(lambda t: pd.DatetimeIndex(t), id="naive DatetimeIndex is UTC"),
        pytest.param(
            lambda t: pd.DatetimeIndex(t).tz_localize("UTC").tz_convert("Europe/Berlin"),
            id="tz-aware DatetimeIndex",
        ),
        pytest.param(
            lambda t: pd.DatetimeIndex(t).tz_localize("UTC").tz_convert("Asia/Kathmandu"),
            id="DatetimeIndex at +05:45",
        ),
        pytest.param(lambda t: list(pd.DatetimeIndex(t).to_pydatetime()), id="naive datetimes"),
        pytest.param(
            lambda t: [
                d.replace(tzinfo=dt.timezone.utc).astimezone(zoneinfo.ZoneInfo("America/Denver"))
                for d in pd.DatetimeIndex(t).to_pydatetime()
            ],
            id="aware datetimes",
        ),
        pytest.param(lambda t: tuple(t), id="tuple of datetime64"),
        pytest.param(lambda t: t.astype(">M8[ms]"), id="big-endian datetime64"),
        pytest.param(
            lambda t: pd.Series(pd.DatetimeIndex(t).tz_localize("UTC").tz_convert("Asia/Tokyo")),
            id="tz-aware Series",
        ),
    ],
)
def test_every_time_type_means_the_same_instants(make_time, expected):
    got = positions(vexo.solar_position(make_time(UTC_INSTANTS), **SITE))
    assert np.array_equal(got, expected)


@pytest.mark.parametrize(
    "one",
    [
        dt.datetime(2003, 10, 17, 19, 30, 30, 250000),
        dt.datetime(2003, 10, 17, 12, 30, 30, 250000, tzinfo=dt.timezone(dt.timedelta(hours=-7))),
        pd.Timestamp("2003-10-17 21:30:30.250", tz="Europe/Paris"),
        np.datetime64("2003-10-17T19:30:30.250"),
    ],
)
def test_one_datetime_gives_arrays_of_shape_empty(one, expected):
    result = vexo.solar_position(one, **SITE)
    assert all(np.shape(values) == () for values in result.values())
    assert np.array_equal(positions(result), expected[:, 0])


@pytest.mark.parametrize("unit", ["ms", "us", "ns"])
def test_fractions_of_a_second_are_kept(unit):
    # The Julian day, a double near 2.46e6, resolves about 40 microseconds.
    base = np.datetime64("2024-06-21T12:00:00", unit)
    per_second = {"ms": 10**3, "us": 10**6, "ns": 10**9}[unit]
    time = base + np.array([0, per_second // 4, per_second // 2, per_second])
    result = vexo.solar_position(time, 0.0, 0.0, delta_t=69)
    turned = result["azimuth"] - result["azimuth"][0]
    np.testing.assert_allclose(turned[1:3] / turned[3], [0.25, 0.5], atol=2e-4)


# Each instant in the units that hold it exactly.
UNIT_CASES = [
    (unit, instant)
    for instant, units in {
        "1970-01-01": ("D", "W", "ns", "ps"),
        "2020-01-01": ("D", "Y", "M", "ns"),
        "-1000-01-01": ("D", "Y", "M"),
        "1582-10-15T06:00": ("2h",),
        "3000-06-01": ("D", "M"),  # past the years nanoseconds hold
    }.items()
    for unit in ("h", "m", "s", "ms", "us") + units
]


@pytest.mark.parametrize("unit, instant", UNIT_CASES)
def test_datetime64_units(unit, instant):
    time = np.array([instant], dtype="datetime64[s]")
    result = vexo.solar_position(time.astype(f"datetime64[{unit}]"), 40.0, 0.0, delta_t=69)
    expected = vexo.solar_position(time, 40.0, 0.0, delta_t=69)
    assert np.array_equal(positions(result), positions(expected))


def test_dataframe_on_the_index_for_scalar_arguments():
    index = pd.date_range("2024-01-01", periods=48, freq="30min", tz="Australia/Adelaide")
    frame = vexo.solar_position(index, -34.9, 138.6, 50, surface_tilt=30, surface_azimuth=0)
    assert isinstance(frame, pd.DataFrame)
    assert frame.index is index
    assert list(frame.columns) == [*vexo.solar.COLUMNS, "aoi"]
    assert (frame.dtypes == np.float64).all()
    plain = vexo.solar_position(
        index.tz_convert(None).to_numpy(), -34.9, 138.6, 50, surface_tilt=30, surface_azimuth=0
    )
    for column in frame.columns:
        assert np.array_equal(frame[column].to_numpy(), plain[column])


def test_dict_of_arrays_for_an_index_with_a_grid_of_sites():
    index = pd.date_range("2024-01-01", periods=4, freq="h", tz="UTC")
    result = vexo.solar_position(index, [[10.0], [20.0]], 0.0)
    assert isinstance(result, dict) and result["azimuth"].shape == (2, 4)


def test_pandas_is_not_imported_for_numpy_callers():
    probe = (
        "import sys, numpy as np, vexo\n"
        "vexo.solar_position(np.datetime64('2024-01-01T12:00'), 40.0, 0.0)\n"
        "vexo.solar_position([__import__('datetime').datetime(2024, 1, 1)], 40.0, 0.0)\n"
        "print('pandas' in sys.modules)\n"
    )
    out = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"


T = np.datetime64("2024-01-01T12:00", "s")


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(latitude=90.5), "latitude out of range: -90 to 90 degrees; got 90.5"),
        (dict(latitude=np.nan), "latitude out of range: -90 to 90 degrees; got nan"),
        (dict(longitude=-180.25), "longitude out of range: -180 to 180 degrees; got -180.25"),
        (dict(elevation=-6500001.0), "elevation out of range: -6500000 to 1e11 metres; got"),
        (
            dict(elevation=1e12),
            "elevation out of range: -6500000 to 1e11 metres; got 1000000000000.0",
        ),
        (dict(pressure=5000.5), "pressure out of range: 0 to 5000 millibars; got 5000.5"),
        (dict(pressure=np.inf), "pressure out of range: 0 to 5000 millibars; got inf"),
        (dict(temperature=-273.0), "temperature out of range: above -273 to 6000 degrees Celsius"),
        (dict(delta_t=8000.5), "delta_t out of range: -8000 to 8000 seconds; got 8000.5"),
        (dict(delta_ut1=1.0), "delta_ut1 out of range: above -1 to below 1 seconds; got 1.0"),
        (dict(delta_ut1=-1.0), "delta_ut1 out of range: above -1 to below 1 seconds; got -1.0"),
        (dict(atmos_refract=-5.5), "atmos_refract out of range: -5 to 5 degrees; got -5.5"),
        (
            dict(surface_tilt=360.5, surface_azimuth=180),
            "surface_tilt out of range: -360 to 360 degrees; got 360.5",
        ),
        (
            dict(surface_tilt=10, surface_azimuth=541.0),
            "surface_azimuth out of range: -180 to 540 degrees; got 541.0",
        ),
        (
            dict(time=np.datetime64("6001-01-01")),
            "time out of range: years -2000 to 6000; got 6001",
        ),
        (
            dict(time=np.datetime64("-2001-06-01", "s")),
            "time out of range: years -2000 to 6000; got -2001",
        ),
        (
            dict(time=np.array([10**17], dtype="datetime64[D]")),
            "time out of range: years -2000 to 6000; got",
        ),
        (
            dict(time=np.datetime64("5000-01-01"), delta_t=None),
            "delta_t out of range: -8000 to 8000 seconds; got",
        ),
        (
            dict(latitude=[10.0, 95.0, 100.0, np.nan]),
            "latitude out of range: -90 to 90 degrees; got 95.0 at index 1",
        ),
        (
            dict(time=np.full((2, 3), T), pressure=[[1000, 1000, 1000], [1000, 1000, -1]]),
            "pressure out of range: 0 to 5000 millibars; got -1.0 at index (1, 2)",
        ),
        (
            dict(time=np.full((2, 1), T), longitude=[[0.0, 200.0]]),
            "longitude out of range: -180 to 180 degrees; got 200.0 at index (0, 1)",
        ),
    ],
)
def test_a_value_out_of_range_is_named_with_its_range_and_value(arguments, message):
    call = dict(time=T, latitude=40.0, longitude=0.0, delta_t=69.0)
    call.update(arguments)
    with pytest.raises(ValueError) as refused:
        vexo.solar_position(**call)
    assert str(refused.value).startswith(message)


def test_a_refused_default_delta_t_says_where_it_came_from():
    with pytest.raises(ValueError, match=r"the default, vexo.delta_t\(5000-01-01.*pass delta_t"):
        vexo.solar_position(np.datetime64("5000-01-01", "s"), 40.0, 0.0)


@pytest.mark.parametrize("instant", ["0266-06-01", "3403-06-01", "-1500-01-01", "5999-12-31"])
def test_outside_the_years_of_the_default_delta_t_the_refusal_says_how_to_go_on(instant):
    time = np.datetime64(instant, "s")
    message = (
        rf"delta_t out of range: -8000 to 8000 seconds; got .*\(the default, "
        rf"vexo.delta_t\({instant}T00:00:00\): the default ΔT lies in this range only for "
        r"the years 267 to 3402; pass delta_t= in seconds"
    )
    with pytest.raises(ValueError, match=message):
        vexo.solar_position(time, 40.0, 0.0)
    with pytest.raises(ValueError, match=message):
        vexo.solar.record_rise_set_transit(pd.DatetimeIndex(np.array([time])), 40.0, 0.0)
    assert not np.isnan(positions(vexo.solar_position(time, 40.0, 0.0, delta_t=7000))).any()


@pytest.mark.parametrize("instant", ["0267-01-01T00:00", "3402-12-31T23:59"])
def test_the_default_delta_t_serves_the_years_it_is_documented_for(instant):
    result = vexo.solar_position(np.datetime64(instant, "s"), 40.0, 0.0)
    assert not np.isnan(positions(result)).any()


@pytest.mark.parametrize("code", [1, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17])
def test_every_refusal_of_the_engine_is_named(code, monkeypatch):
    monkeypatch.setattr(vexo.solar._engine, "solar_position", lambda *arguments: (code, 1))
    with pytest.raises(ValueError) as refused:
        vexo.solar_position(np.full(2, T), 40.0, 0.0, surface_tilt=10, surface_azimuth=180)
    assert " out of range: " in str(refused.value) and "at index 1" in str(refused.value)
    assert "code" not in str(refused.value)


def test_the_first_offending_position_wins_and_nothing_changes():
    latitude = np.array([10.0, 20.0, 91.0, 30.0])
    longitude = np.array([0.0, 181.0, 0.0, 0.0])
    kept = latitude.copy(), longitude.copy()
    with pytest.raises(ValueError, match="longitude .* got 181.0 at index 1"):
        vexo.solar_position(np.full(4, T), latitude, longitude, delta_t=69)
    # Within one position the record's order: latitude is checked after longitude.
    with pytest.raises(ValueError, match="longitude .* got 181.0 at index 1"):
        vexo.solar_position(np.full(4, T), [0, 91.0, 0, 0], longitude, delta_t=69)
    assert np.array_equal(latitude, kept[0]) and np.array_equal(longitude, kept[1])


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (
            dict(latitude=np.zeros(3), longitude=np.zeros(4), time=np.full(3, T)),
            ValueError,
            "do not broadcast",
        ),
        (dict(time=np.full((2, 3), T), latitude=np.zeros((3, 2))), ValueError, "do not broadcast"),
        (dict(latitude="north"), TypeError, "latitude must be a number"),
        (dict(pressure=[1000, "high"]), TypeError, "pressure must be a number"),
        (dict(elevation=1 + 2j), TypeError, "elevation must be a number"),
        (dict(time="2024-01-01"), TypeError, "time must be a pandas DatetimeIndex"),
        (dict(time=[dt.datetime(2024, 1, 1), "2024-01-02"]), TypeError, "item 1 is a str"),
        (dict(time=np.arange(3)), TypeError, "time must be"),
        (
            dict(time=np.array([5]).view("datetime64")),
            TypeError,
            r"time must be a NumPy datetime64 array with a unit \(such as datetime64\[s\]\)",
        ),
        (dict(time=dt.date(2024, 1, 1)), TypeError, "not a date"),
        (dict(surface_tilt=20.0), TypeError, "surface_tilt and surface_azimuth"),
        (dict(surface_azimuth=20.0), TypeError, "surface_tilt and surface_azimuth"),
        (dict(threads=0), ValueError, "threads must be 1 or more"),
        (dict(threads=-3), ValueError, "threads must be 1 or more"),
        (dict(threads=2.0), TypeError, "threads must be an integer"),
        (dict(threads=True), TypeError, "threads must be an integer"),
    ],
)
def test_bad_arguments_are_refused_clearly(arguments, error, message):
    call = dict(time=T, latitude=40.0, longitude=0.0)
    call.update(arguments)
    with pytest.raises(error, match=message):
        vexo.solar_position(**call)


@pytest.mark.parametrize("threads", [1, 3, np.int64(4), 256, 257, 2**31, 2**64])
def test_any_positive_thread_count_gives_the_same_positions(threads):
    time = np.full(5000, T) + np.arange(5000).astype("timedelta64[m]")
    result = vexo.solar_position(time, 40.0, 0.0, delta_t=69, threads=threads)
    assert np.array_equal(
        positions(result), positions(vexo.solar_position(time, 40.0, 0.0, delta_t=69))
    )


@pytest.mark.parametrize(
    "time",
    [
        pytest.param(unitless_nat(), id="one"),
        pytest.param([unitless_nat()], id="list"),
        pytest.param(np.array([unitless_nat()] * 2), id="array"),
        pytest.param([unitless_nat(), np.datetime64("2024-06-21T12:00")], id="with a value"),
    ],
)
def test_nat_without_a_unit_gives_nan(time):
    nat = np.isnat(np.asarray(time, dtype="datetime64[s]"))
    for result in (
        vexo.solar_position(time, 40.0, 0.0),
        vexo.solar_position(time, 40.0, 0.0, delta_t=69),
    ):
        assert np.array_equal(np.isnan(positions(result)), np.broadcast_to(nat, (6, *nat.shape)))
    assert np.array_equal(np.isnan(vexo.delta_t(time)), nat)
    assert np.array_equal(np.isnan(vexo.delta_ut1(time)), nat)
    arrays = vexo.solar.solar_position_arrays(np.asarray(time), 40.0, 0.0)
    assert np.array_equal(np.isnan(positions(arrays)), np.broadcast_to(nat, (6, *nat.shape)))


@pytest.mark.parametrize(
    "make_masked",
    [
        pytest.param(lambda t, mask: np.ma.masked_array(t, mask=mask), id="datetime64"),
        pytest.param(
            lambda t, mask: np.ma.masked_array(t.astype("datetime64[us]").astype(object), mask),
            id="datetime objects",
        ),
    ],
)
def test_masked_instants_give_nan_and_the_others_their_positions(make_masked, expected):
    mask = np.array([False, True, False])
    time = make_masked(UTC_INSTANTS, mask)
    results = [vexo.solar_position(time, **SITE)]
    if time.dtype.kind == "M":
        results.append(vexo.solar.solar_position_arrays(time, **SITE))
    for got in map(positions, results):
        assert np.isnan(got[:, mask]).all()
        np.testing.assert_allclose(got[:, ~mask], expected[:, ~mask], rtol=0, atol=1e-9)
    assert np.isnan(vexo.delta_t(time)[mask]).all()


def test_masked_values_of_a_parameter_are_refused_and_an_unmasked_one_is_read():
    latitude = np.ma.masked_array([10.0, 20.0, 30.0], mask=[False, True, False])
    with pytest.raises(ValueError, match="latitude has masked values"):
        vexo.solar_position(UTC_INSTANTS, latitude, 0.0, delta_t=69)
    latitude.mask = False
    assert np.array_equal(
        positions(vexo.solar_position(UTC_INSTANTS, latitude, 0.0, delta_t=69)),
        positions(vexo.solar_position(UTC_INSTANTS, latitude.data, 0.0, delta_t=69)),
    )


@pytest.mark.parametrize("pandas_loaded", [True, False])
def test_naive_datetimes_in_bulk_are_the_instants_they_name(pandas_loaded, monkeypatch):
    if not pandas_loaded:
        monkeypatch.setitem(sys.modules, "pandas", None)
    items = [
        dt.datetime(2024, 3, 31, 0, 59, 59, 999999),
        dt.datetime(1500, 6, 21, 12),  # before the years nanoseconds hold
        dt.datetime(3000, 6, 21, 12, 0, 0, 1),
        dt.datetime(1970, 1, 1),
    ]
    expected = np.array([np.datetime64(item, "us") for item in items])
    assert np.array_equal(vexo._time.utc_datetime64(items), expected)
    with_nat = vexo._time.utc_datetime64(items[:1] + [None])
    np.testing.assert_array_equal(with_nat, np.array([expected[0], "NaT"], dtype=with_nat.dtype))
    result = vexo.solar_position(items, 40.0, 0.0, delta_t=69)
    assert np.array_equal(
        positions(result), positions(vexo.solar_position(expected, 40.0, 0.0, delta_t=69))
    )


def test_delta_t_and_delta_ut1_take_every_time_type():
    index = pd.date_range("2000-01-01", periods=3, freq="YS", tz="America/New_York")
    utc = index.tz_convert(None).to_numpy()
    for function, underlying in (
        (vexo.delta_t, vexo.earth_rotation.delta_t_for),
        (vexo.delta_ut1, vexo.earth_rotation.delta_ut1_for),
    ):
        expected = underlying(utc)
        assert np.array_equal(function(index), expected)
        assert np.array_equal(function(list(index.to_pydatetime())), expected)
        assert np.shape(function(index[0].to_pydatetime())) == ()
        assert "time" in function.__doc__ and "Returns" in function.__doc__
