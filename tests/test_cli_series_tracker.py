"""vexo series --tracker: the columns of vexo.tracking.single_axis beside the sun's, or
mean_cos_aoi with --interval, through the installed console script."""

import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import vexo

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
SITE = ["--latitude", "35.05", "--longitude", "-106.62", "--tz", "America/Denver"]
DAY = ["--start", "2025-06-21 04:00", "--end", "2025-06-21 21:00", "--freq", "30min"]
TRACKER = "axis_azimuth=180,gcr=0.35,max_angle=60"


def vexo_command(*argv):
    return subprocess.run([SCRIPT, *argv], capture_output=True, text=True, timeout=600)


def read_csv(path):
    frame = pd.read_csv(path, float_precision="round_trip")
    frame["time"] = pd.to_datetime(frame["time"], utc=True)
    return frame


def day_index():
    return pd.date_range("2025-06-21 04:00", "2025-06-21 21:00", freq="30min",
                         tz="America/Denver", inclusive="left")  # fmt: skip


@pytest.mark.parametrize(
    ("settings", "keywords"),
    [
        (TRACKER, {"axis_azimuth": 180.0, "gcr": 0.35, "max_angle": 60.0}),
        (
            TRACKER + ",backtrack=no,cross_axis_tilt=5,stow_angle=-10",
            {
                "axis_azimuth": 180.0,
                "gcr": 0.35,
                "max_angle": 60.0,
                "backtrack": False,
                "cross_axis_tilt": 5.0,
                "stow_angle": -10.0,
            },
        ),
    ],  # fmt: skip
    ids=["backtracking", "true tracking, stowed"],
)
def test_series_adds_the_tracker(tmp_path, settings, keywords):
    out = tmp_path / "tracker.csv"
    done = vexo_command("series", *SITE, *DAY, "--tracker", settings, "--chunk-size", "7",
                        "--output", str(out))  # fmt: skip
    assert done.returncode == 0, done.stderr
    frame = read_csv(out)
    expected = vexo.tracking.single_axis(
        day_index(), 35.05, -106.62, **keywords,
        outputs=[*vexo.positions.COLUMNS, *vexo.tracking.TRACKER_COLUMNS],
    )  # fmt: skip
    assert list(frame.columns) == ["time", *expected.columns]
    for column in expected.columns:
        np.testing.assert_allclose(frame[column], expected[column], rtol=0, atol=1e-12)


def test_series_interval_adds_mean_cos_aoi(tmp_path):
    out = tmp_path / "intervals.csv"
    done = vexo_command("series", *SITE, *DAY, "--interval", "right", "--tracker", TRACKER,
                        "--output", str(out))  # fmt: skip
    assert done.returncode == 0, done.stderr
    frame = read_csv(out)
    tracker = vexo.tracking.SingleAxis(axis_azimuth=180.0, gcr=0.35, max_angle=60.0)
    expected = vexo.interval_solar_position(day_index(), 35.05, -106.62, freq="30min",
                                            label="right", tracker=tracker)  # fmt: skip
    np.testing.assert_allclose(frame["mean_cos_aoi"], expected["mean_cos_aoi"], atol=1e-12)


def test_series_interval_with_a_horizon_counts_the_sun_above_it(tmp_path):
    out, profile = tmp_path / "intervals.csv", tmp_path / "profile.csv"
    profile.write_text("azimuth,elevation\n0,2\n90,20\n180,1\n270,15\n")
    done = vexo_command("series", *SITE, *DAY, "--interval", "right", "--tracker", TRACKER,
                        "--horizon", str(profile), "--output", str(out))  # fmt: skip
    assert done.returncode == 0, done.stderr
    frame = read_csv(out)
    tracker = vexo.tracking.SingleAxis(axis_azimuth=180.0, gcr=0.35, max_angle=60.0)
    skyline = pd.Series([2.0, 20.0, 1.0, 15.0], index=[0.0, 90.0, 180.0, 270.0])
    expected = vexo.interval_solar_position(day_index(), 35.05, -106.62, freq="30min",
                                            label="right", tracker=tracker,
                                            horizon=skyline)  # fmt: skip
    level = vexo.interval_solar_position(day_index(), 35.05, -106.62, freq="30min",
                                         label="right", tracker=tracker)  # fmt: skip
    np.testing.assert_allclose(frame["mean_cos_aoi"], expected["mean_cos_aoi"], atol=1e-12)
    assert (expected["mean_cos_aoi"] < level["mean_cos_aoi"] - 0.01).any()


@pytest.mark.parametrize(
    ("settings", "extra", "message"),
    [
        ("gcr", [], "is not NAME=VALUE"),
        ("tilt=3", [], "unknown name 'tilt'"),
        ("gcr=0.3,gcr=0.4", [], "more than once"),
        ("backtrack=maybe", [], "backtrack must be yes or no"),
        ("gcr=abc", [], "gcr must be a number"),
        ("gcr=1.5", [], "gcr out of range"),
        ("stow_angle=5", ["--interval", "right"], "stow plays no part"),
        (TRACKER, ["--horizon", "PROFILE"], "needs --interval"),
    ],
    ids=["no value", "unknown", "twice", "flag", "text", "range", "stow interval", "horizon"],
)
def test_series_refuses_bad_trackers(tmp_path, settings, extra, message):
    out = tmp_path / "bad.csv"
    profile = tmp_path / "profile.csv"
    profile.write_text("azimuth,elevation\n0,2\n90,3\n180,1\n270,2\n")
    extra = [str(profile) if item == "PROFILE" else item for item in extra]
    done = vexo_command("series", *SITE, *DAY, "--tracker", settings, *extra, "--output", str(out))
    assert done.returncode == 2 and message in done.stderr, done.stderr
    assert not out.exists()
