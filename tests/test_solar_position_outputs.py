"""The outputs of vexo.solar_position beyond pvlib's six: each against the record's
field of the same meaning, asked for alone or with others, and the DataFrame rule
for per-instant arguments on a DatetimeIndex."""

import math

import numpy as np
import pandas as pd
import pytest
import spa_reference
from spa_reference import random_observations

import vexo

NEW_OUTPUTS = (
    "declination",
    "right_ascension",
    "hour_angle",
    "geocentric_declination",
    "geocentric_right_ascension",
    "earth_sun_distance",
    "dni_extra",
    "ghi_extra",
)
ALL_OUTPUTS = tuple(vexo.solar.OUTPUTS)
ANGLE_TOLERANCE = 1e-8  # degrees
DISTANCE_TOLERANCE = 1e-10  # au
IRRADIANCE_TOLERANCE = 1e-6  # W/m², 1361 W/m² times twice the distance's tolerance and more
SOLAR_CONSTANT = 1361.0
# Angles that wrap at 360 degrees, compared on the circle.
CIRCULAR = {"right_ascension", "hour_angle", "geocentric_right_ascension"}


def expected_from_record(record, solar_constant=SOLAR_CONSTANT):
    dni_extra = solar_constant / record.r**2
    return {
        "declination": record.delta_prime,
        "right_ascension": record.alpha_prime,
        "hour_angle": record.h_prime,
        "geocentric_declination": record.delta,
        "geocentric_right_ascension": record.alpha,
        "earth_sun_distance": record.r,
        "dni_extra": dni_extra,
        "ghi_extra": dni_extra * max(math.sin(math.radians(record.e0)), 0.0),
    }


def tolerance(name):
    if name == "earth_sun_distance":
        return DISTANCE_TOLERANCE
    return IRRADIANCE_TOLERANCE if name.endswith("_extra") else ANGLE_TOLERANCE


def assert_equal_to_record(result, sites, positions):
    """result[name][p] against the record computed for sites at each position p."""
    worst = {}
    for p in positions:
        site = {k: float(v[p]) for k, v in sites.items() if k != "time"}
        record = spa_reference.record(sites["time"][p], **site)
        for name, value in expected_from_record(record).items():
            difference = float(result[name][p]) - value
            if name in CIRCULAR:
                difference = (difference + 180.0) % 360.0 - 180.0
            if abs(difference) > worst.get(name, (0.0, None))[0]:
                worst[name] = (abs(difference), p)
            assert abs(difference) <= tolerance(name), (
                f"{name} at position {p}: {float(result[name][p])!r} against the record's {value!r}"
            )
    print({name: f"{d:.2e} at {p}" for name, (d, p) in worst.items()})


def random_sites(count, seed):
    observations = random_observations(count, seed)
    for name in ("surface_tilt", "surface_azimuth"):
        del observations[name]
    return observations


def dense_sites(count):
    return {
        "time": np.datetime64("2024-01-01", "ns") + np.timedelta64(1, "m") * np.arange(count),
        "latitude": np.full(count, 39.742476),
        "longitude": np.full(count, -105.1786),
        "elevation": np.full(count, 1830.14),
        "pressure": np.full(count, 820.0),
        "temperature": np.full(count, 11.0),
        "delta_t": np.full(count, 67.0),
        "delta_ut1": np.full(count, 0.1),
        "atmos_refract": np.full(count, 0.5667),
    }


def grid_sites(hours, sites, seed):
    """Each of `hours` instants at every one of `sites` random sites, in that order."""
    rng = np.random.default_rng(seed)
    time = np.datetime64("1850-03-01", "s") + rng.integers(0, 300 * 365 * 86400, hours)
    count = hours * sites

    def each_site(values):
        return np.tile(values, hours)

    return {
        "time": np.repeat(time, sites),
        "latitude": each_site(rng.uniform(-90, 90, sites)),
        "longitude": each_site(rng.uniform(-180, 180, sites)),
        "elevation": each_site(rng.uniform(-400, 8000, sites)),
        "pressure": np.full(count, 1013.25),
        "temperature": np.full(count, 12.0),
        "delta_t": np.full(count, 69.0),
        "delta_ut1": np.full(count, -0.2),
        "atmos_refract": np.full(count, 0.5667),
    }


# The engine's three ways to the geocentric sun: once a random instant, interpolated
# over a dense series, and once an instant shared by the sites of a grid.
LAYOUTS = {
    "random instants -2000 to 6000": lambda: random_sites(3000, seed=20261218),
    "a dense minutely series": lambda: dense_sites(20_000),
    "a grid of sites at random hours": lambda: grid_sites(40, 50, seed=7),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_new_outputs_equal_the_records_fields(layout):
    sites = LAYOUTS[layout]()
    result = vexo.solar_position(**sites, outputs=NEW_OUTPUTS, threads=4)
    count = len(sites["time"])
    positions = np.unique(np.r_[np.arange(0, count, max(1, count // 1500)), count - 1])
    assert_equal_to_record(result, sites, positions)
    hour_angle = result["hour_angle"]
    assert ((hour_angle > -180.0) & (hour_angle <= 180.0)).all()
    for name in ("right_ascension", "geocentric_right_ascension"):
        assert ((result[name] >= 0.0) & (result[name] < 360.0)).all(), name


def test_only_the_outputs_asked_for_are_returned_in_their_order():
    sites = random_sites(500, seed=3)
    everything = vexo.solar_position(
        **sites, outputs=[*vexo.solar.COLUMNS, *NEW_OUTPUTS], threads=2
    )
    for outputs in (
        ["earth_sun_distance"],
        ["azimuth", "zenith"],
        ["ghi_extra", "hour_angle", "equation_of_time"],
        ["geocentric_right_ascension", "dni_extra"],
    ):
        result = vexo.solar_position(**sites, outputs=outputs, threads=2)
        assert list(result) == outputs
        for name in outputs:
            # The same bits whatever else is computed beside it.
            assert np.array_equal(result[name], everything[name]), name


def test_aoi_is_an_output_of_a_surface():
    time = np.datetime64("2003-10-17T19:30:30")
    site = dict(latitude=39.742476, longitude=-105.1786, elevation=1830.14, pressure=820)
    site.update(temperature=11, delta_t=67, delta_ut1=0, surface_tilt=30, surface_azimuth=170)
    result = vexo.solar_position(time, **site, outputs=["aoi", "hour_angle"])
    assert list(result) == ["aoi", "hour_angle"]
    assert float(result["aoi"]) == pytest.approx(25.18700, abs=5e-6)


def test_solar_constant_scales_the_top_of_atmosphere_irradiance():
    time = np.datetime64("2024-01-03T12:00") + np.timedelta64(1, "D") * np.arange(365)
    outputs = ["dni_extra", "ghi_extra", "earth_sun_distance", "zenith"]
    result = vexo.solar_position(time, 0.0, 0.0, outputs=outputs, solar_constant=1367.0)
    distance = result["earth_sun_distance"]
    assert np.allclose(result["dni_extra"] * distance**2, 1367.0, rtol=1e-14)
    horizontal = result["dni_extra"] * np.clip(np.cos(np.radians(result["zenith"])), 0, None)
    assert np.allclose(result["ghi_extra"], horizontal, rtol=1e-12, atol=1e-9)
    # Perihelion early in January, aphelion early in July.
    assert 0.983 < distance.min() < 0.984 and 1.016 < distance.max() < 1.017


def test_xarray_arguments_give_the_outputs_asked_for():
    xr = pytest.importorskip("xarray")
    pytest.importorskip("dask")
    times = np.datetime64("2024-03-20T00", "ns") + np.timedelta64(1, "h") * np.arange(48)
    time = xr.DataArray(times, dims="time")
    latitude = xr.DataArray(np.linspace(-60, 60, 5), dims="lat")
    outputs = ["hour_angle", "dni_extra"]
    plain = vexo.solar_position(times[:, None], latitude.values[None, :], 10.0, outputs=outputs)
    for chunks in (None, {"time": 12}):
        arguments = (time, latitude) if chunks is None else (time.chunk(chunks), latitude)
        dataset = vexo.solar_position(*arguments, 10.0, outputs=outputs, solar_constant=1361.0)
        assert list(dataset.data_vars) == outputs
        for name in outputs:
            # Blocks of a lazy call interpolate the geocentric steps over their own span.
            assert np.allclose(dataset[name].values, plain[name], rtol=0, atol=1e-9), name


def test_nat_gives_nan_in_every_new_output():
    time = np.array(["2024-01-01T12:00", "NaT", "2024-01-01T13:00"], dtype="datetime64[ns]")
    result = vexo.solar_position(time, 40.0, 0.0, outputs=NEW_OUTPUTS)
    for name in NEW_OUTPUTS:
        assert np.isnan(result[name][1]) and np.isfinite(result[name][[0, 2]]).all(), name


@pytest.mark.parametrize(
    "outputs, error, message",
    [
        (["zenith", "declinaton"], ValueError, "unknown output 'declinaton'"),
        (["zenith", "azimuth", "zenith"], ValueError, "zenith more than once"),
        ("zenith", TypeError, "sequence of names"),
        (3, TypeError, "sequence of names, not int"),
        (["aoi"], TypeError, "surface_azimuth: give them"),
    ],
)
def test_bad_outputs_are_refused(outputs, error, message):
    with pytest.raises(error, match=message):
        vexo.solar_position(np.datetime64("2024-01-01T12:00"), 40.0, 0.0, outputs=outputs)


def test_a_surface_without_aoi_among_the_outputs_is_refused():
    with pytest.raises(TypeError, match="ask for it in outputs"):
        vexo.solar_position(
            np.datetime64("2024-01-01T12:00"), 40.0, 0.0, surface_tilt=30, surface_azimuth=180,
            outputs=["zenith"],
        )  # fmt: skip


@pytest.mark.parametrize("solar_constant", [0.0, -1361.0, math.nan, math.inf, 1.75e308])
def test_bad_solar_constant_is_refused(solar_constant):
    with pytest.raises(ValueError, match="solar_constant must be above 0"):
        vexo.solar_position(
            np.datetime64("2024-01-01T12:00"), 40.0, 0.0, outputs=["ghi_extra"],
            solar_constant=solar_constant,
        )  # fmt: skip


# ---- the DataFrame on a DatetimeIndex ----


@pytest.fixture
def weather():
    index = pd.date_range("2025-06-01", periods=72, freq="h", tz="Europe/Madrid")
    rng = np.random.default_rng(5)
    return pd.DataFrame(
        {"pressure": rng.uniform(990, 1030, 72), "temp_air": rng.uniform(10, 35, 72)},
        index=index,
    )


def test_series_on_the_index_give_a_dataframe(weather):
    times = weather.index
    frame = vexo.solar_position(
        times, 37.39, -5.98, 12, pressure=weather.pressure, temperature=weather.temp_air
    )
    assert isinstance(frame, pd.DataFrame) and frame.index is times
    assert list(frame.columns) == list(vexo.solar.COLUMNS)
    plain = vexo.solar_position(
        times.tz_convert(None).to_numpy(), 37.39, -5.98, 12,
        pressure=weather.pressure.to_numpy(), temperature=weather.temp_air.to_numpy(),
    )  # fmt: skip
    for column in frame.columns:
        assert np.array_equal(frame[column].to_numpy(), plain[column]), column


def test_a_series_on_the_same_instants_in_another_zone_is_taken(weather):
    pressure = weather.pressure.tz_convert("America/New_York")
    frame = vexo.solar_position(weather.index, 37.39, -5.98, pressure=pressure)
    expected = vexo.solar_position(weather.index, 37.39, -5.98, pressure=weather.pressure)
    assert frame.equals(expected)


def test_arrays_of_the_index_length_give_a_dataframe():
    index = pd.date_range("2024-01-01", periods=4, freq="h", tz="UTC")
    frame = vexo.solar_position(
        index, 10.0, 0.0, delta_t=np.full(4, 69.0), outputs=np.array(["zenith"])
    )
    assert isinstance(frame, pd.DataFrame) and list(frame.columns) == ["zenith"]
    assert type(frame.columns[0]) is str


@pytest.mark.parametrize(
    "change",
    [
        lambda s: s.iloc[::-1],  # the same instants in another order
        lambda s: s.shift(1, freq="h"),  # an hour later
        lambda s: s.tz_convert("UTC").tz_localize(None),  # the wall clock of UTC, naive
        lambda s: s.iloc[:-1],  # one instant short
    ],
    ids=["reversed", "shifted", "naive", "shorter"],
)
def test_series_on_another_index_is_refused(weather, change):
    with pytest.raises(ValueError, match="pressure is a pandas Series on another index"):
        vexo.solar_position(weather.index, 37.39, -5.98, pressure=change(weather.pressure))
