"""vexo events: a site's events over a range of local days to CSV or Parquet, or one
day printed; run through the installed console script, as a user runs it."""

import io
import os
import subprocess
import sys

import pandas as pd
import pytest

import vexo

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
NEW_YORK = ["--tz", "America/New_York", "--latitude", "40.7", "--longitude", "-74.0"]


def vexo_command(*argv):
    return subprocess.run([SCRIPT, *argv], capture_output=True, text=True, timeout=600)


def expected(start, end):
    days = pd.date_range(start, end, freq="D", inclusive="left", tz="America/New_York")
    return vexo.sun_events(days, 40.7, -74.0)


@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_the_file_holds_the_events_of_each_local_day(tmp_path, suffix):
    # Across the night the clocks go forward: a day of 23 hours.
    path = tmp_path / f"events{suffix}"
    done = vexo_command(
        "events", "--start", "2025-03-01", "--end", "2025-03-20", *NEW_YORK, "--output", str(path)
    )
    assert done.returncode == 0, done.stderr
    if suffix == ".csv":
        frame = pd.read_csv(path, float_precision="round_trip")
    else:
        frame = pd.read_parquet(path)
    reference = expected("2025-03-01", "2025-03-20")
    assert list(frame.columns) == ["date", *reference.columns]
    assert list(frame["date"]) == list(reference.index.strftime("%Y-%m-%d"))
    for name in ("sunrise", "sunset", "transit", "astronomical_dusk"):
        got = pd.to_datetime(frame[name], utc=True)
        assert (got.to_numpy() == reference[name].dt.tz_convert("UTC").to_numpy()).all(), name
    length = pd.to_timedelta(frame["day_length"])
    assert (length.to_numpy() == reference["day_length"].to_numpy()).all()
    assert (frame["max_elevation"].to_numpy() == reference["max_elevation"].to_numpy()).all()


def test_standard_output_and_polar_night_leave_the_missing_events_empty():
    done = vexo_command(
        "events", "--start", "2025-12-20", "--end", "2025-12-22", "--tz", "Europe/Oslo",
        "--latitude", "78.2", "--longitude", "15.6", "--output", "-",
    )  # fmt: skip
    assert done.returncode == 0, done.stderr
    frame = pd.read_csv(io.StringIO(done.stdout))
    assert len(frame) == 2
    assert frame["sunrise"].isna().all() and frame["civil_dawn"].isna().all()
    assert frame["transit"].notna().all()


def test_one_day_is_printed_in_the_order_of_the_day():
    done = vexo_command("events", "--date", "2025-06-21", *NEW_YORK)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("Sun events of 2025-06-21 (America/New_York), latitude 40.7°")
    labels = [line.split("  ")[1].strip() for line in lines[1:11]]
    assert labels[0] == "solar midnight" and labels[4] == "sunrise" and labels[5] == "solar noon"
    day = expected("2025-06-21", "2025-06-22")
    assert f"  sunrise            {day['sunrise'].iloc[0]:%H:%M:%S}" in lines


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--start", "2025-01-01", "--end", "2024-01-01"], "is not after --start"),
        (["--start", "2025-01-01 12:00", "--end", "2025-02-01"], "is no date"),
        (["--start", "2025-01-01", "--end", "2025-02-01", "--latitude", "91"], "latitude out"),
        (["--start", "2025-01-01"], "give --end"),
        (["--date", "2025-01-01", "--start", "2025-01-01"], "give --date alone"),
    ],
)
def test_bad_input_exits_with_status_2_and_leaves_no_file(tmp_path, arguments, message):
    path = tmp_path / "events.csv"
    output = [] if "--date" in arguments or len(arguments) < 4 else ["--output", str(path)]
    done = vexo_command("events", *arguments, *output)
    assert done.returncode == 2, done.stderr
    assert message in done.stderr
    assert not os.listdir(tmp_path)


def test_a_bad_suffix_is_refused_before_any_work(tmp_path):
    done = vexo_command(
        "events", "--start", "2025-01-01", "--end", "2025-02-01", "--output",
        str(tmp_path / "events.txt"),
    )  # fmt: skip
    assert done.returncode == 2 and ".csv or .parquet" in done.stderr
    assert not os.listdir(tmp_path)
