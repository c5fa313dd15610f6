"""mean_cos_aoi of interval_solar_position on a fixed surface and on a single-axis tracker,
against a brute-force integration of the engine's own instantaneous angles."""

import numpy as np
import pandas as pd
import pytest

import vexo
from vexo.tracking import SingleAxis

TOLERANCE = 1e-6
DELTAS = {"delta_t": 69.0, "delta_ut1": 0.0}
SURFACES = {
    "tracker": {"tracker": SingleAxis(axis_azimuth=180.0, max_angle=60.0, gcr=0.35)},
    "true tracking": {"tracker": SingleAxis(axis_azimuth=180.0, max_angle=60.0, backtrack=False)},
    "tracker on a slope": {
        "tracker": SingleAxis(
            axis_tilt=5.0, axis_azimuth=170.0, max_angle=(-45.0, 55.0), gcr=0.5, cross_axis_tilt=8.0
        )  # fmt: skip
    },
    "fixed, east": {"surface_tilt": 60.0, "surface_azimuth": 100.0},
}


def brute_force(start, length_s, latitude, longitude, surface, per_second, skyline=None):
    """The mean of max(cos aoi, 0) with the sun's true elevation above 0 (and above
    the skyline, a Series of elevations by azimuth, read between its points), at the
    middles of steps of 1 / per_second seconds."""
    step_ns = 1_000_000_000 // per_second
    time = start + (np.arange(length_s * per_second) * step_ns + step_ns // 2).astype(
        "timedelta64[ns]"
    )
    if "tracker" in surface:
        t = surface["tracker"]
        low, high = t.limits
        angles = vexo.tracking.single_axis(
            time, latitude, longitude, axis_tilt=t.axis_tilt, axis_azimuth=t.axis_azimuth,
            max_angle=(low, high), backtrack=t.backtrack, gcr=t.gcr,
            cross_axis_tilt=t.cross_axis_tilt, outputs=["aoi", "elevation", "azimuth"], **DELTAS,
        )  # fmt: skip
    else:
        angles = vexo.solar_position(
            time, latitude, longitude, **surface, outputs=["aoi", "elevation", "azimuth"],
            **DELTAS,
        )
    cosine = np.maximum(np.cos(np.radians(np.nan_to_num(angles["aoi"], nan=90.0))), 0.0)
    above = angles["elevation"] > 0.0
    if skyline is not None:
        sky = np.interp(angles["azimuth"], skyline.index, skyline.to_numpy(), period=360)
        above &= angles["elevation"] > sky
    return float(np.mean(np.where(above, cosine, 0.0)))


@pytest.mark.parametrize("surface", SURFACES.values(), ids=SURFACES.keys())
@pytest.mark.parametrize(
    ("latitude", "longitude", "day"),
    [(35.0, -110.0, "2025-06-21"), (60.0, 10.0, "2025-12-10"), (-27.6, -48.5, "2025-03-01")],
    ids=["summer", "low winter sun", "south"],
)
def test_mean_cos_aoi_is_the_mean_of_the_engines_own_angles(latitude, longitude, day, surface):
    starts = np.datetime64(f"{day}T00:00", "ns") + np.arange(24) * np.timedelta64(1, "h")
    result = vexo.interval_solar_position(
        starts, latitude, longitude, freq="1h", label="left", **surface, **DELTAS
    )
    sunlit = result["sunlit_fraction"]
    for k, start in enumerate(starts):
        if sunlit[k] == 0.0:
            assert result["mean_cos_aoi"][k] == 0.0
            continue
        # The integrand jumps at sunrise and sunset, where whole seconds would
        # misplace it by up to half of one.
        per_second = 1 if sunlit[k] == 1.0 else 200
        expected = brute_force(start, 3600, latitude, longitude, surface, per_second)
        assert abs(result["mean_cos_aoi"][k] - expected) <= TOLERANCE, f"interval {k}"


def test_mean_cos_aoi_over_longer_and_shorter_intervals():
    tracker = SURFACES["tracker on a slope"]
    for freq, length_s in (("3h", 3 * 3600), ("15min", 900)):
        starts = np.array(["2025-06-21T13:00", "2025-06-21T02:00"], dtype="datetime64[ns]")
        result = vexo.interval_solar_position(
            starts, 35.0, -110.0, freq=freq, label="left", **tracker, **DELTAS
        )
        for k, start in enumerate(starts):
            per_second = 1 if result["sunlit_fraction"][k] in (0.0, 1.0) else 100
            expected = brute_force(start, length_s, 35.0, -110.0, tracker, per_second)
            assert abs(result["mean_cos_aoi"][k] - expected) <= TOLERANCE


def test_mean_cos_aoi_in_the_frame_and_nat():
    index = pd.date_range("2025-06-21", periods=48, freq="h", tz="UTC")
    frame = vexo.interval_solar_position(index, 35.0, -110.0, freq="1h", surface_tilt=30,
                                         surface_azimuth=180)  # fmt: skip
    assert list(frame.columns)[-1] == "mean_cos_aoi" and frame["mean_cos_aoi"].max() > 0.5
    plain = vexo.interval_solar_position(index, 35.0, -110.0, freq="1h")
    assert "mean_cos_aoi" not in plain
    pd.testing.assert_frame_equal(frame[list(plain.columns)], plain)
    time = np.array(["NaT", "2025-06-21T20:00"], dtype="datetime64[s]")
    values = vexo.interval_solar_position(time, 35.0, -110.0, freq="1h", **SURFACES["tracker"])
    assert np.isnan(values["mean_cos_aoi"][0]) and values["mean_cos_aoi"][1] > 0.8


@pytest.mark.parametrize(
    ("arguments", "error", "match"),
    [
        ({"surface_tilt": 30.0}, TypeError, "given together"),
        ({"tracker": "south"}, TypeError, "tracker must be a vexo.tracking.SingleAxis"),
        (
            {"tracker": SingleAxis(), "surface_tilt": 1.0, "surface_azimuth": 1.0},
            TypeError,
            "or a tracker",
        ),
        (
            {"surface_tilt": 30.0, "surface_azimuth": 600.0},
            ValueError,
            "surface_azimuth out of range",
        ),
    ],  # fmt: skip
    ids=["half a surface", "not a tracker", "both", "azimuth"],
)
def test_surface_refusals(arguments, error, match):
    with pytest.raises(error, match=match):
        vexo.interval_solar_position(np.datetime64("2025-06-21T20:00"), 35.0, -110.0, freq="1h",
                                     **arguments)  # fmt: skip


def test_mean_cos_aoi_of_a_grid_of_surfaces_is_each_alone():
    # Enough intervals for several chunks on several threads: each interval reads
    # its own surface.
    time = np.datetime64("2025-03-01T00:00") + np.arange(3000) * np.timedelta64(1, "h")
    tilt = np.array([0.0, 20.0, 45.0, 90.0])
    grid = vexo.interval_solar_position(time[:, None], 35.0, -110.0, freq="1h",
                                        surface_tilt=tilt, surface_azimuth=170.0, threads=3)  # fmt: skip
    for k, value in enumerate(tilt):
        alone = vexo.interval_solar_position(time, 35.0, -110.0, freq="1h", surface_tilt=value,
                                             surface_azimuth=170.0, threads=1)  # fmt: skip
        np.testing.assert_array_equal(grid["mean_cos_aoi"][:, k], alone["mean_cos_aoi"])


# Ridges to the east and west, and a notch to the south-east that shows the sun
# again for a while after it has gone behind the first ridge.
SKYLINE = pd.Series(
    np.interp(
        np.arange(0, 360, 5.0),
        [0, 60, 90, 115, 125, 135, 145, 240, 270, 300, 360],
        [2, 12, 18, 22, 4, 4, 20, 3, 25, 10, 2],
    ),  # fmt: skip
    index=np.arange(0, 360, 5.0),
)


@pytest.mark.parametrize("surface", SURFACES.values(), ids=SURFACES.keys())
@pytest.mark.parametrize("day", ["2025-06-21", "2025-12-10"], ids=["summer", "winter"])
def test_mean_cos_aoi_counts_the_sun_above_the_skyline(day, surface):
    starts = np.datetime64(f"{day}T00:00", "ns") + np.arange(24) * np.timedelta64(1, "h")
    site = {"latitude": 35.0, "longitude": -110.0}
    result = vexo.interval_solar_position(
        starts, **site, freq="1h", label="left", horizon=SKYLINE, **surface, **DELTAS
    )
    level = vexo.interval_solar_position(
        starts, **site, freq="1h", label="left", **surface, **DELTAS
    )
    assert (result["mean_cos_aoi"] < level["mean_cos_aoi"] - 0.01).any()
    for k, start in enumerate(starts):
        sunlit = result["sunlit_fraction"][k]
        if sunlit == 0.0:
            assert result["mean_cos_aoi"][k] == 0.0
            continue
        per_second = 1 if sunlit == 1.0 else 200
        expected = brute_force(start, 3600, *site.values(), surface, per_second, SKYLINE)
        assert abs(result["mean_cos_aoi"][k] - expected) <= TOLERANCE, f"interval {k}"
