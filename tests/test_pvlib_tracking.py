"""vexo.pvlib.tracking and vexo.pvlib.shading against pvlib itself: the same arguments give
the same result type, index, columns and dtypes, and angles equal to 1e-9 degrees (fractions
to 1e-12), on random suns and trackers and on pvlib's own tracker on a slope."""

import pathlib

import numpy as np
import pandas as pd
import pvlib
import pytest

from vexo.pvlib import shading as dropin_shading
from vexo.pvlib import tracking as dropin

ANGLE_TOLERANCE = 1e-9  # degrees
FRACTION_TOLERANCE = 1e-12
# Within this of 0 an angle of incidence is the arccosine of a cosine rounded near 1, uncertain
# by up to 1e-6 degrees in pvlib as here: there the cosines are compared.
SHALLOW_AOI = 0.01  # degrees
COSINE_TOLERANCE = 1e-14
SLOPE_DATA = pathlib.Path(__file__).parent / "data" / "singleaxis_tracker_wslope.csv.gz"


def angle_difference(ours, theirs, column):
    ours, theirs = np.asarray(ours, dtype=float), np.asarray(theirs, dtype=float)
    assert np.array_equal(np.isnan(ours), np.isnan(theirs)), f"{column}: NaN at other places"
    difference = np.abs(ours - theirs)
    if column == "surface_azimuth":
        difference = np.minimum(difference, 360.0 - difference)
    return np.nan_to_num(difference)


def assert_same_angles(ours, theirs):
    for column in ("tracker_theta", "surface_tilt", "surface_azimuth"):
        largest = angle_difference(ours[column], theirs[column], column).max(initial=0.0)
        assert largest <= ANGLE_TOLERANCE, f"{column} differs from pvlib's by {largest:.3g}"
    theirs_aoi = np.asarray(theirs["aoi"], dtype=float)
    difference = angle_difference(ours["aoi"], theirs_aoi, "aoi")
    steep = np.nan_to_num(theirs_aoi) > SHALLOW_AOI
    assert difference[steep].max(initial=0.0) <= ANGLE_TOLERANCE, "aoi differs from pvlib's"
    cosines = np.cos(np.radians(np.asarray(ours["aoi"], dtype=float))) - np.cos(
        np.radians(theirs_aoi)
    )
    assert np.nanmax(np.abs(cosines), initial=0.0) <= COSINE_TOLERANCE, "cos(aoi) differs"


def random_tracker(rng):
    max_angle = rng.uniform(10.0, 90.0)
    limits = max_angle if rng.random() < 0.7 else (-rng.uniform(10.0, 90.0), max_angle)
    return {
        "axis_tilt": rng.uniform(-30.0, 30.0),
        "axis_azimuth": rng.uniform(0.0, 360.0),
        "max_angle": limits,
        "backtrack": bool(rng.random() < 0.7),
        "gcr": rng.uniform(0.1, 0.9),
        "cross_axis_tilt": rng.uniform(-20.0, 20.0),
    }


@pytest.mark.parametrize("seed", range(8))
def test_singleaxis_equals_pvlibs_on_random_suns(seed):
    rng = np.random.default_rng(seed)
    zenith, azimuth = rng.uniform(0.0, 100.0, 5000), rng.uniform(0.0, 360.0, 5000)
    zenith[::97] = np.nan
    tracker = random_tracker(rng)
    ours = dropin.singleaxis(zenith, azimuth, **tracker, threads=2)
    theirs = pvlib.tracking.singleaxis(zenith, azimuth, **tracker)
    assert isinstance(ours, dict) and list(ours) == list(theirs)
    assert all(value.dtype == np.float64 and value.shape == (5000,) for value in ours.values())
    assert_same_angles(ours, theirs)


@pytest.fixture(scope="module")
def slope_data():
    """pvlib's tracker on a slope: its expected angles, and pvlib's sun for its instants."""
    expected = pd.read_csv(SLOPE_DATA, index_col="timestamp", parse_dates=True)
    times = pd.date_range("2017-01-01T00:30:00-0300", "2017-12-31T23:59:59-0300", freq="h")
    solpos = pvlib.solarposition.get_solarposition(times, -27.597300, -48.549610)
    return expected, solpos


# pvlib's test_calc_axis_tilt: its slope, axis and rows.
SLOPE_AZIMUTH, SLOPE_TILT, AXIS_AZIMUTH, MAX_ANGLE, GCR = 77.34, 10.1149, 0.0, 75.0, 0.33292759


def test_singleaxis_on_a_slope_equals_pvlibs_data(slope_data):
    expected, solpos = slope_data
    axis_tilt = dropin.calc_axis_tilt(SLOPE_AZIMUTH, SLOPE_TILT, AXIS_AZIMUTH)
    cross_axis_tilt = dropin.calc_cross_axis_tilt(
        SLOPE_AZIMUTH, SLOPE_TILT, AXIS_AZIMUTH, axis_tilt
    )
    assert axis_tilt == pvlib.tracking.calc_axis_tilt(SLOPE_AZIMUTH, SLOPE_TILT, AXIS_AZIMUTH)
    assert cross_axis_tilt == pvlib.tracking.calc_cross_axis_tilt(
        SLOPE_AZIMUTH, SLOPE_TILT, AXIS_AZIMUTH, axis_tilt
    )
    assert np.isclose(axis_tilt, 2.239) and np.isclose(cross_axis_tilt, 9.86649274360294)
    arguments = (axis_tilt, AXIS_AZIMUTH, MAX_ANGLE, True, GCR, cross_axis_tilt)
    ours = dropin.singleaxis(solpos.apparent_zenith, solpos.azimuth, *arguments)
    theirs = pvlib.tracking.singleaxis(solpos.apparent_zenith, solpos.azimuth, *arguments)
    assert isinstance(ours, pd.DataFrame)
    assert list(ours.columns) == list(theirs.columns)
    assert ours.index.equals(theirs.index) and (ours.dtypes == theirs.dtypes).all()
    assert_same_angles(ours, theirs)
    # pvlib's own tolerance against its file.
    for column in expected.columns:
        np.testing.assert_allclose(ours[column], expected[column], atol=1e-7)


@pytest.mark.parametrize(
    "arguments",
    [(30.0, 0.0, 0.0), (np.linspace(-90, 90, 181), 10.0, 200.0), (-30.0, -5.0, 45.0)],
    ids=["scalar", "array", "negative"],
)
def test_calc_surface_orientation_equals_pvlibs(arguments):
    ours = dropin.calc_surface_orientation(*arguments)
    theirs = pvlib.tracking.calc_surface_orientation(*arguments)
    assert list(ours) == list(theirs)
    for column in theirs:
        assert np.shape(ours[column]) == np.shape(theirs[column])
        assert angle_difference(ours[column], theirs[column], column).max() <= ANGLE_TOLERANCE
    series = pd.Series(np.atleast_1d(arguments[0]), index=np.arange(np.size(arguments[0])) * 2)
    frame = dropin.calc_surface_orientation(series, *arguments[1:])
    pd.testing.assert_frame_equal(
        frame, pvlib.tracking.calc_surface_orientation(series, *arguments[1:]), atol=1e-9
    )


def test_slope_helpers_equal_pvlibs_on_random_slopes():
    rng = np.random.default_rng(5)
    for _ in range(200):
        slope_azimuth, slope_tilt, axis_azimuth = (
            rng.uniform(0, 360),
            rng.uniform(0, 40),
            rng.uniform(0, 360),
        )
        tilt = dropin.calc_axis_tilt(slope_azimuth, slope_tilt, axis_azimuth)
        assert (
            abs(tilt - pvlib.tracking.calc_axis_tilt(slope_azimuth, slope_tilt, axis_azimuth))
            <= 1e-12
        )
        cross = dropin.calc_cross_axis_tilt(slope_azimuth, slope_tilt, axis_azimuth, tilt)
        assert (
            abs(
                cross
                - pvlib.tracking.calc_cross_axis_tilt(slope_azimuth, slope_tilt, axis_azimuth, tilt)
            )
            <= 1e-12
        )


def test_singleaxis_keeps_pvlibs_inputs_and_refusals():
    index = pd.date_range("2024-06-01", periods=3, freq="h")
    zenith = pd.Series([30.0, 95.0, 60.0], index=index)
    frame = dropin.singleaxis(zenith, np.array([100.0, 300.0, 250.0]), 0, 180, (-45, 60))
    pd.testing.assert_frame_equal(
        frame, pvlib.tracking.singleaxis(zenith, np.array([100.0, 300.0, 250.0]), 0, 180, (-45, 60))
    )
    assert frame.iloc[1].isna().all()
    scalar = dropin.singleaxis(30.0, 100.0)
    assert {k: v.shape for k, v in scalar.items()} == {k: (1,) for k in scalar}
    with pytest.raises(ValueError, match="Input dimensions must not exceed 1"):
        dropin.singleaxis(np.zeros((2, 2)), np.zeros((2, 2)))


def test_projected_zenith_equals_pvlibs():
    rng = np.random.default_rng(11)
    zenith, azimuth = rng.uniform(0, 180, (40, 50)), rng.uniform(0, 360, (1, 50))
    axis_azimuth = rng.uniform(0, 360, 50)
    ours = dropin_shading.projected_solar_zenith_angle(zenith, azimuth, 12.0, axis_azimuth)
    theirs = pvlib.shading.projected_solar_zenith_angle(zenith, azimuth, 12.0, axis_azimuth)
    assert ours.shape == theirs.shape == (40, 50)
    assert np.abs(ours - theirs).max() <= ANGLE_TOLERANCE
    single = dropin_shading.projected_solar_zenith_angle(50.0, 120.0, 10.0, 170.0)
    assert isinstance(single, np.floating)
    series = pd.Series([50.0, 60.0], index=[3, 4])
    on_index = dropin_shading.projected_solar_zenith_angle(series, 120.0, 10.0, 170.0)
    pd.testing.assert_series_equal(
        on_index, pvlib.shading.projected_solar_zenith_angle(series, 120.0, 10.0, 170.0)
    )


def test_shaded_fraction_equals_pvlibs():
    rng = np.random.default_rng(12)
    count = 20000
    arguments = {
        "solar_zenith": rng.uniform(0, 95, count),
        "solar_azimuth": rng.uniform(0, 360, count),
        "axis_azimuth": rng.uniform(0, 360, count),
        "shaded_row_rotation": rng.uniform(-60, 60, count),
    }
    keywords = {
        "collector_width": 2.0,
        "pitch": rng.uniform(3, 8, count),
        "axis_tilt": rng.uniform(-10, 10, count),
        "surface_to_axis_offset": 0.1,
        "cross_axis_slope": rng.uniform(-10, 10, count),
    }
    for shading in (None, rng.uniform(-60, 60, count)):
        ours = dropin_shading.shaded_fraction1d(
            **arguments, **keywords, shading_row_rotation=shading
        )
        theirs = pvlib.shading.shaded_fraction1d(
            **arguments, **keywords, shading_row_rotation=shading
        )
        assert ours.shape == theirs.shape and 0.0 < np.mean(ours) < 1.0
        assert np.abs(ours - theirs).max() <= FRACTION_TOLERANCE
    # The first of pvlib's documented examples, to its digits.
    example = dropin_shading.shaded_fraction1d(
        80,
        135,
        90,
        30,
        shading_row_rotation=30,
        collector_width=2,
        pitch=3,
        surface_to_axis_offset=0.05,
    )
    assert abs(example - 0.47755694708090535) <= FRACTION_TOLERANCE
