"""vexo series --interval: the sun over the intervals that a series' instants label."""

import io
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import vexo

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
SITE = ["--latitude", "60.17", "--longitude", "24.94", "--elevation", "20"]
DAY = ["--start", "2024-06-20 18:00", "--end", "2024-06-21 06:00", "--freq", "1h"]


def vexo_command(*argv):
    return subprocess.run([SCRIPT, *argv], capture_output=True, text=True, timeout=600)


@pytest.mark.parametrize("label", ["right", "left", "center"])
def test_csv_holds_the_interval_columns(tmp_path, label):
    path = tmp_path / "sun.csv"
    done = vexo_command("series", *DAY, *SITE, "--interval", label, "--output", str(path),
                        "--chunk-size", "5")  # fmt: skip
    assert done.returncode == 0, done.stderr
    frame = pd.read_csv(path, float_precision="round_trip")
    index = pd.date_range("2024-06-20 18:00", "2024-06-21 06:00", freq="1h", inclusive="left")
    expected = vexo.interval_solar_position(
        index, 60.17, 24.94, 20.0, freq="1h", label=label,
        delta_t=vexo.delta_t(index + {"right": -0.5, "left": 0.5, "center": 0.0}[label]
                             * pd.Timedelta("1h")),
    )  # fmt: skip
    assert list(frame.columns) == ["time", *vexo.intervals.INTERVAL_COLUMNS]
    assert len(frame) == len(index)
    for name in vexo.intervals.INTERVAL_COLUMNS:
        np.testing.assert_array_equal(frame[name].to_numpy(), np.asarray(expected[name]))
    # Helsinki at midsummer: the sun sets and rises inside intervals of the night.
    assert ((frame["sunlit_fraction"] > 0) & (frame["sunlit_fraction"] < 1)).sum() >= 2


def test_standard_output_and_the_labels_shift(tmp_path):
    right = vexo_command("series", *DAY, *SITE, "--interval", "right", "--output", "-")
    left = vexo_command(
        "series", "--start", "2024-06-20 17:00", "--end", "2024-06-21 05:00", "--freq", "1h",
        *SITE, "--interval", "left", "--output", "-", "--delta-t", "69", "--delta-ut1", "0",
    )  # fmt: skip
    right_fixed = vexo_command(
        "series", *DAY, *SITE, "--interval", "right", "--output", "-", "--delta-t", "69",
        "--delta-ut1", "0",
    )  # fmt: skip
    assert right.returncode == left.returncode == right_fixed.returncode == 0
    first, second = (pd.read_csv(io.StringIO(done.stdout)) for done in (right_fixed, left))
    for name in vexo.intervals.INTERVAL_COLUMNS:
        np.testing.assert_array_equal(first[name].to_numpy(), second[name].to_numpy())


@pytest.mark.parametrize("freq, message", [("MS", "no fixed length"), ("400D", "366 days")])
def test_an_interval_needs_a_fixed_length(tmp_path, freq, message):
    path = tmp_path / "sun.csv"
    done = vexo_command(
        "series", "--start", "2024-01-01", "--end", "2025-01-01", "--freq", freq, *SITE,
        "--interval", "right", "--output", str(path),
    )  # fmt: skip
    assert done.returncode == 2
    assert message in done.stderr
    assert not path.exists()


def test_an_unknown_label_is_refused():
    done = vexo_command("series", *DAY, *SITE, "--interval", "end", "--output", "-")
    assert done.returncode == 2
    assert "--interval" in done.stderr
