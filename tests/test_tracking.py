"""vexo.tracking against pvlib: single_axis is solar_position's sun followed by pvlib's
tracking.singleaxis, in one call, with solar_position's arguments, shapes and refusals."""

import numpy as np
import pandas as pd
import pvlib
import pytest

import vexo
from vexo import tracking

ANGLE_TOLERANCE = 1e-9  # degrees
# An angle of incidence within this of 0 is the arccosine of a cosine rounded near 1,
# uncertain by up to 1e-6 degrees in pvlib as here: there the cosines are compared.
SHALLOW_AOI = 0.01
SITE = (39.742, -105.179, 1830.0)
MINUTES = pd.date_range("2025-03-20", periods=3 * 1440, freq="min", tz="UTC")

TRACKERS = {
    "flat": {"axis_azimuth": 180.0, "max_angle": 60.0, "gcr": 0.35},
    "true tracking": {"axis_azimuth": 180.0, "max_angle": 60.0, "backtrack": False},
    "slope": {"axis_tilt": 2.239, "axis_azimuth": 0.0, "max_angle": 75.0, "gcr": 0.33292759,
              "cross_axis_tilt": 9.86649274360294},
    "limits": {"axis_tilt": 8.0, "axis_azimuth": 195.0, "max_angle": (-45.0, 55.0), "gcr": 0.5,
               "cross_axis_tilt": -6.0},
}  # fmt: skip


def pvlib_arguments(tracker):
    return {key: value for key, value in tracker.items()}


def assert_as_pvlib(ours, sun, tracker):
    theirs = pvlib.tracking.singleaxis(sun["apparent_zenith"], sun["azimuth"], **tracker)
    for column in ("tracker_theta", "surface_tilt", "surface_azimuth", "aoi"):
        a, b = np.asarray(ours[column]), np.asarray(theirs[column])
        assert np.array_equal(np.isnan(a), np.isnan(b)), f"{column}: NaN at other instants"
        difference = np.abs(np.nan_to_num(a - b))
        if column == "surface_azimuth":
            difference = np.minimum(difference, 360.0 - difference)
        if column == "aoi":
            difference = difference[np.nan_to_num(b) > SHALLOW_AOI]
        assert difference.max(initial=0) <= ANGLE_TOLERANCE, f"{column} differs from pvlib's"


@pytest.mark.parametrize("tracker", TRACKERS.values(), ids=TRACKERS.keys())
def test_single_axis_is_the_sun_then_pvlibs_tracker(tracker):
    ours = tracking.single_axis(MINUTES, *SITE, **tracker, outputs=[
        "tracker_theta", "surface_tilt", "surface_azimuth", "aoi", "apparent_zenith", "azimuth"])  # fmt: skip
    sun = vexo.solar_position(MINUTES, *SITE)
    # The one call computes the very sun that solar_position does.
    np.testing.assert_array_equal(ours["apparent_zenith"], sun["apparent_zenith"])
    np.testing.assert_array_equal(ours["azimuth"], sun["azimuth"])
    assert ours.index.equals(MINUTES)
    assert_as_pvlib(ours, sun, tracker)


def test_single_axis_stows_at_night():
    stowed = tracking.single_axis(MINUTES, *SITE, axis_azimuth=180.0, stow_angle=-20.0)
    plain = tracking.single_axis(MINUTES, *SITE, axis_azimuth=180.0)
    night = plain["tracker_theta"].isna().to_numpy()
    assert 0.3 < night.mean() < 0.7
    assert (stowed["tracker_theta"][night] == -20.0).all()
    assert stowed[night].notna().all().all()
    pd.testing.assert_frame_equal(stowed[~night], plain[~night])


def test_single_axis_broadcasts_sites_and_trackers():
    time = np.array(["2025-06-21T15:00", "2025-06-21T18:00", "NaT"], dtype="datetime64[s]")
    latitude = np.array([20.0, 35.0, 50.0, -30.0])[:, None, None]
    gcr = np.array([0.2, 0.4, 0.6])
    grid = tracking.single_axis(time, latitude, 10.0, gcr=gcr, axis_azimuth=180.0)
    assert all(value.shape == (4, 1, 3) for value in grid.values())
    assert np.isnan(grid["tracker_theta"][:, 0, 2]).all()  # NaT
    one = tracking.single_axis(time[1], 35.0, 10.0, gcr=0.4, axis_azimuth=180.0)
    assert one["tracker_theta"].shape == ()
    assert grid["tracker_theta"][1, 0, 1] == one["tracker_theta"]


def test_single_axis_grid_is_each_site_alone():
    time = pd.date_range("2025-06-21 12:00", periods=6, freq="h").to_numpy()
    latitude = np.array([10.0, 45.0])
    grid = tracking.single_axis(time[:, None], latitude[None, :], 5.0, axis_azimuth=170.0, gcr=0.4)
    assert grid["aoi"].shape == (6, 2)
    for k, lat in enumerate(latitude):
        alone = tracking.single_axis(time, lat, 5.0, axis_azimuth=170.0, gcr=0.4)
        np.testing.assert_array_equal(grid["aoi"][:, k], alone["aoi"])


def test_single_axis_takes_series_on_its_index():
    index = MINUTES[:600]
    gcr = pd.Series(np.linspace(0.2, 0.6, 600), index=index)
    frame = tracking.single_axis(index, *SITE, gcr=gcr, axis_azimuth=180.0)
    assert isinstance(frame, pd.DataFrame) and frame.index.equals(index)
    with pytest.raises(ValueError, match="gcr is a pandas Series on another index"):
        tracking.single_axis(index, *SITE, gcr=gcr.reset_index(drop=True))


@pytest.mark.parametrize(
    ("arguments", "error", "match"),
    [
        ({"gcr": 0.0}, ValueError, "gcr out of range: above 0 to 1; got 0.0"),
        ({"gcr": [0.3, 1.2]}, ValueError, r"gcr out of range.*1.2 at index 1"),
        ({"axis_tilt": 95.0}, ValueError, "axis_tilt out of range"),
        ({"cross_axis_tilt": -90.0}, ValueError, "cross_axis_tilt out of range"),
        ({"max_angle": -5.0}, ValueError, "max_angle out of range"),
        ({"max_angle": (30.0, -30.0)}, ValueError, "min <= max"),
        ({"max_angle": (1, 2, 3)}, ValueError, "max_angle must be a number or a"),
        ({"stow_angle": 200.0}, ValueError, "stow_angle out of range"),
        ({"backtrack": "no"}, TypeError, "backtrack must be True or False"),
        ({"axis_azimuth": "south"}, TypeError, "axis_azimuth must be a number"),
        ({"outputs": ["aoi", "ghi_extra"]}, ValueError, "unknown output 'ghi_extra'"),
        ({"latitude": 91.0}, ValueError, "latitude out of range"),
        ({"threads": 0}, ValueError, "threads must be 1 or more"),
    ],
    ids=lambda value: None if isinstance(value, (dict, type)) else str(value)[:20],
)
def test_single_axis_names_what_it_refuses(arguments, error, match):
    site = {"latitude": SITE[0], "longitude": SITE[1]}
    site.update({key: arguments.pop(key) for key in list(arguments) if key in site})
    with pytest.raises(error, match=match):
        tracking.single_axis(MINUTES[:10], **site, **arguments)


def test_single_axis_on_xarray_and_dask():
    xr = pytest.importorskip("xarray")
    pytest.importorskip("dask")
    time = xr.DataArray(MINUTES[:720].tz_convert(None).to_numpy(), dims="time")
    latitude = xr.DataArray([20.0, 40.0, 55.0], dims="site")
    eager = tracking.single_axis(time, latitude, -105.0, axis_azimuth=180.0, stow_angle=0.0)
    lazy = tracking.single_axis(
        time.chunk({"time": 200}), latitude, -105.0, axis_azimuth=180.0, stow_angle=0.0
    )
    assert lazy["aoi"].chunks is not None
    xr.testing.assert_equal(lazy.compute(), eager)
    plain = tracking.single_axis(
        time.to_numpy()[:, None], latitude.to_numpy(), -105.0, axis_azimuth=180.0, stow_angle=0.0
    )
    np.testing.assert_array_equal(eager["tracker_theta"].to_numpy(), plain["tracker_theta"])


def test_single_axis_object():
    tracker = tracking.SingleAxis(axis_tilt=3.0, axis_azimuth=180.0, max_angle=(-50, 60), gcr=0.4)
    assert tracker.limits == (-50.0, 60.0) and tracker.backtrack is True
    assert "max_angle=(-50.0, 60.0)" in repr(tracker)
    with pytest.raises(ValueError, match="gcr out of range"):
        tracking.SingleAxis(gcr=2.0)
    with pytest.raises(TypeError, match="axis_tilt must be a number"):
        tracking.SingleAxis(axis_tilt=np.array([1.0, 2.0]))


def test_slopes_equal_pvlibs():
    rng = np.random.default_rng(3)
    slope_tilt, slope_azimuth, axis_azimuth = (
        rng.uniform(0, 40, 300), rng.uniform(0, 360, 300), rng.uniform(0, 360, 300))  # fmt: skip
    tilt = tracking.axis_tilt_from_slope(slope_tilt, slope_azimuth, axis_azimuth)
    cross = tracking.cross_axis_tilt_from_slope(slope_tilt, slope_azimuth, axis_azimuth)
    for k in range(300):
        assert abs(tilt[k] - pvlib.tracking.calc_axis_tilt(
            slope_azimuth[k], slope_tilt[k], axis_azimuth[k])) <= 1e-12  # fmt: skip
        assert abs(cross[k] - pvlib.tracking.calc_cross_axis_tilt(
            slope_azimuth[k], slope_tilt[k], axis_azimuth[k], tilt[k])) <= 1e-12  # fmt: skip
    with pytest.raises(ValueError, match="slope_tilt out of range"):
        tracking.axis_tilt_from_slope(95.0, 0.0, 0.0)


@pytest.mark.parametrize(
    ("zenith", "azimuth"),
    [(30.0, [90.0, 240.0, 300.0]), ([30.0, 50.0, 85.0], 240.0), ([[40.0]], [[90.0, 200.0]])],
)
def test_one_sun_angle_broadcasts_against_the_others(zenith, azimuth):
    projected = tracking.projected_solar_zenith_angle(zenith, azimuth, 5.0, 175.0)
    theirs = pvlib.shading.projected_solar_zenith_angle(zenith, azimuth, 5.0, 175.0)
    assert projected.shape == np.shape(theirs)
    assert np.abs(projected - theirs).max() <= ANGLE_TOLERANCE


def test_projection_and_shade_equal_pvlibs():
    rng = np.random.default_rng(4)
    zenith, azimuth = rng.uniform(0, 90, (50, 1)), rng.uniform(0, 360, (1, 40))
    rotation = rng.uniform(-60, 60, (50, 40))
    projected = tracking.projected_solar_zenith_angle(zenith, azimuth, 5.0, 175.0)
    theirs = pvlib.shading.projected_solar_zenith_angle(zenith, azimuth, 5.0, 175.0)
    assert projected.shape == (50, 40) and np.abs(projected - theirs).max() <= ANGLE_TOLERANCE
    shade = {"collector_width": 2.0, "pitch": 5.0, "axis_tilt": 5.0, "cross_axis_slope": 3.0,
             "surface_to_axis_offset": 0.05}  # fmt: skip
    ours = tracking.shaded_fraction(zenith, azimuth, 175.0, rotation, **shade)
    theirs = pvlib.shading.shaded_fraction1d(zenith, azimuth, 175.0, rotation, **shade)
    assert np.abs(ours - theirs).max() <= 1e-12 and 0.0 < ours.mean() < 1.0
    with pytest.raises(ValueError, match="pitch out of range: above 0"):
        tracking.shaded_fraction(zenith, azimuth, 175.0, rotation, collector_width=2.0, pitch=0.0)
