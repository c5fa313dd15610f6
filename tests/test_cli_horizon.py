"""vexo horizon, and --horizon of vexo events, series and sunpath: run through the
installed console script, as a user runs it."""

import json
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import vexo

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
SITE = ["--tz", "Europe/Zurich", "--latitude", "46.5", "--longitude", "9.0"]
# A ridge to the south: a skyline of 20 degrees between 120 and 240.
PROFILE = "".join(f"{a},{20.0 if 120 <= a <= 240 else 2.0}\n" for a in np.arange(0, 360, 7.5))


def vexo_command(*argv):
    return subprocess.run([SCRIPT, *argv], capture_output=True, text=True, timeout=600)


@pytest.fixture
def profile(tmp_path):
    path = tmp_path / "profile.csv"
    path.write_text("azimuth,elevation\n" + PROFILE)
    return path


def test_events_over_the_skyline_as_the_package_gives_them(tmp_path, profile):
    out = tmp_path / "events.csv"
    run = vexo_command("events", *SITE, "--start", "2025-12-20", "--end", "2025-12-23",
                       "--output", str(out), "--horizon", str(profile))  # fmt: skip
    assert run.returncode == 0, run.stderr
    frame = pd.read_csv(out)
    days = pd.date_range("2025-12-20", periods=3, tz="Europe/Zurich")
    azimuth = np.arange(0, 360, 7.5)
    expected = vexo.sun_events(
        days,
        46.5,
        9.0,
        horizon=pd.Series(np.where((azimuth >= 120) & (azimuth <= 240), 20, 2.0), index=azimuth),
    )
    sunrise = pd.to_datetime(frame["sunrise"], utc=True, format="ISO8601")
    gap = (sunrise - expected["sunrise"].dt.tz_convert("UTC").reset_index(drop=True)).abs()
    assert gap.max() < pd.Timedelta("1ms")
    np.testing.assert_array_equal(frame["sunlit_spans"], expected["sunlit_spans"])
    assert "sunlit_time" in frame
    day = vexo_command("events", *SITE, "--date", "2025-12-21", "--horizon", str(profile))
    assert day.returncode == 0, day.stderr
    assert "over the skyline, in 1 span" in day.stdout


def test_series_adds_the_skyline_and_intervals_count_the_sun_above_it(tmp_path, profile):
    common = [*SITE, "--start", "2025-12-21T08:00", "--end", "2025-12-21T17:00", "--freq", "1h"]
    out = tmp_path / "series.csv"
    run = vexo_command("series", *common, "--output", str(out), "--horizon", str(profile))
    assert run.returncode == 0, run.stderr
    frame = pd.read_csv(out)
    azimuth = np.arange(0, 360, 7.5)
    skyline = np.where((azimuth >= 120) & (azimuth <= 240), 20.0, 2.0)
    expected = np.interp(frame["azimuth"], azimuth, skyline, period=360)
    np.testing.assert_allclose(frame["horizon_elevation"], expected, atol=1e-9)
    hours = tmp_path / "hours.csv"
    run = vexo_command("series", *common, "--interval", "right", "--output", str(hours),
                       "--horizon", str(profile))  # fmt: skip
    assert run.returncode == 0, run.stderr
    # Behind the ridge all day: the low winter sun never clears 20 degrees.
    assert (pd.read_csv(hours)["sunlit_fraction"] < 0.5).all()


def test_horizon_writes_a_profile_that_the_others_read(tmp_path):
    rasterio = pytest.importorskip("rasterio")
    from rasterio.transform import Affine

    step = 0.001
    latitude = np.round(np.arange(46.8, 46.2, -step), 3)  # north first
    heights = np.where(latitude[:, None] < 46.45, 900.0, 0.0) + np.zeros(800)
    dem = tmp_path / "model.tif"
    with rasterio.open(
        dem, "w", driver="GTiff", height=heights.shape[0], width=heights.shape[1], count=1,
        dtype="float32", crs="EPSG:4326",
        # from_origin would multiply affine matrices with `*`, which warns on older rasterio.
        transform=Affine(step, 0.0, 8.6 - step / 2, 0.0, -step, 46.8 + step / 2),
    ) as tiff:  # fmt: skip
        tiff.write(heights.astype(np.float32), 1)
    out = tmp_path / "profile.csv"
    run = vexo_command("horizon", "--dem", str(dem), "--latitude", "46.5", "--longitude", "9.0",
                       "--distance", "20000", "--output", str(out))  # fmt: skip
    assert run.returncode == 0, run.stderr
    profile = pd.read_csv(out)
    assert list(profile.columns) == ["azimuth", "elevation"] and len(profile) == 360
    assert profile["elevation"][180] > 8 and abs(profile["elevation"][0]) < 0.01
    picture = tmp_path / "sunpath.png"
    run = vexo_command("sunpath", *SITE, "--year", "2025", "--output", str(picture),
                       "--horizon", str(out))  # fmt: skip
    assert run.returncode == 0, run.stderr
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    outside = vexo_command("horizon", "--dem", str(dem), "--latitude", "40", "--longitude",
                           "9.0", "--output", str(tmp_path / "no.csv"))  # fmt: skip
    assert outside.returncode == 2 and "outside the elevation model" in outside.stderr
    assert not (tmp_path / "no.csv").exists()


def test_a_pvgis_file_is_read_and_a_bad_profile_refused(tmp_path):
    pvgis = tmp_path / "pvgis.json"
    points = [{"A": -180 + 7.5 * k, "H_hor": 3.0} for k in range(49)]
    pvgis.write_text(json.dumps({"outputs": {"horizon_profile": points}}))
    run = vexo_command("events", *SITE, "--date", "2025-06-21", "--horizon", str(pvgis))
    assert run.returncode == 0, run.stderr
    bad = tmp_path / "bad.csv"
    bad.write_text("0,1\n90,95\n180,1\n")
    run = vexo_command("events", *SITE, "--date", "2025-06-21", "--horizon", str(bad))
    assert run.returncode == 2
    assert "elevation at point 1 (azimuth 90.0) is 95.0" in run.stderr
