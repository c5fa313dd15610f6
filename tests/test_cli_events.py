"""vexo events: a site's events over a range of local days to CSV or Parquet, or one
day printed; run through the installed console script, as a user runs it."""

import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys

import pandas as pd
import pytest

import vexo

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
EVENTS = ["sunrise", "sunset", "transit", "antitransit"] + [
    f"{kind}_{end}" for kind in ("civil", "nautical", "astronomical") for end in ("dawn", "dusk")
]
NEW_YORK = ["--tz", "America/New_York", "--latitude", "40.7", "--longitude", "-74.0"]


def vexo_command(*argv, cwd=None):
    return subprocess.run([SCRIPT, *argv], capture_output=True, text=True, timeout=600, cwd=cwd)


def expected(start, end):
    days = pd.date_range(start, end, freq="D", inclusive="left", tz="America/New_York")
    return vexo.sun_events(days, 40.7, -74.0)


def read_events(path):
    """The events file as pandas reads it back: times and durations parsed from the
    text formats by pandas's own parsers, nothing else."""
    if path.suffix == ".parquet":
        return pd.read_parquet(path)
    if path.suffix == ".csv":
        frame = pd.read_csv(path, float_precision="round_trip")
    else:
        frame = pd.DataFrame(json.loads(path.read_text()))
    for name in EVENTS:
        frame[name] = pd.to_datetime(frame[name], utc=True, format="ISO8601")
    frame["day_length"] = pd.to_timedelta(frame["day_length"])
    return frame


@pytest.mark.parametrize("suffix", [".csv", ".parquet", ".json"])
def test_the_file_holds_the_events_of_each_local_day(tmp_path, suffix):
    # Across the night the clocks go forward: a day of 23 hours.
    path = tmp_path / f"events{suffix}"
    done = vexo_command(
        "events", "--start", "2025-03-01", "--end", "2025-03-20", *NEW_YORK, "--output", str(path)
    )
    assert done.returncode == 0, done.stderr
    frame = read_events(path)
    reference = expected("2025-03-01", "2025-03-20")
    assert list(frame.columns) == ["date", *reference.columns]
    dates = list(reference.index.date)
    assert list(frame["date"]) == (dates if suffix == ".parquet" else [str(d) for d in dates])
    # The text formats keep the millisecond, Parquet every digit.
    exact = suffix == ".parquet"
    for name in EVENTS:
        want = reference[name].dt.tz_convert("UTC")
        want = want if exact else want.dt.round("ms")
        got = frame[name].dt.tz_convert("UTC")
        assert (got.to_numpy() == want.to_numpy()).all(), name
    length = reference["day_length"] if exact else reference["day_length"].dt.round("ms")
    assert (frame["day_length"].to_numpy() == length.to_numpy()).all()
    assert (frame["max_elevation"].to_numpy() == reference["max_elevation"].to_numpy()).all()


def test_text_times_are_local_to_the_millisecond_with_their_offset(tmp_path):
    rows = {}
    for suffix in (".csv", ".json"):
        path = tmp_path / f"events{suffix}"
        done = vexo_command(
            "events", "--start", "2025-03-08", "--end", "2025-03-10", *NEW_YORK, "--output",
            str(path),
        )  # fmt: skip
        assert done.returncode == 0, done.stderr
        if suffix == ".csv":
            with path.open() as stream:
                rows[suffix] = list(csv.DictReader(stream))
        else:
            rows[suffix] = json.loads(path.read_text())
    # The day before the clocks go forward, and the day they do.
    for row, offset in zip(rows[".csv"], ["-05:00", "-04:00"]):
        assert re.fullmatch(rf"{row['date']} 1\d:\d\d:\d\d\.\d{{3}}{offset}", row["sunset"]), row
        assert re.fullmatch(r"1\d:\d\d:\d\d\.\d{3}", row["day_length"]), row
    for row, text in zip(rows[".json"], rows[".csv"]):
        assert row["sunset"] == text["sunset"].replace(" ", "T")
        assert row["day_length"] == text["day_length"]
        assert row["max_elevation"] == float(text["max_elevation"])


def test_a_polar_day_lasts_24_hours_in_every_format(tmp_path):
    arctic = ["--tz", "Europe/Oslo", "--latitude", "78.22", "--longitude", "15.65"]
    for suffix in (".csv", ".parquet", ".json"):
        path = tmp_path / f"summer{suffix}"
        done = vexo_command(
            "events", "--start", "2025-06-20", "--end", "2025-06-22", *arctic, "--output", str(path)
        )
        assert done.returncode == 0, done.stderr
        frame = read_events(path)
        assert (frame["day_length"] == pd.Timedelta(days=1)).all(), suffix
        assert frame["sunrise"].isna().all() and frame["transit"].notna().all(), suffix
    assert json.loads((tmp_path / "summer.json").read_text())[0]["sunrise"] is None
    assert "24:00:00.000" in (tmp_path / "summer.csv").read_text()


def test_parquet_dates_are_dates(tmp_path):
    pyarrow = pytest.importorskip("pyarrow.parquet")
    path = tmp_path / "events.parquet"
    done = vexo_command("events", "--start", "2025-01-01", "--end", "2025-01-03", *NEW_YORK,
                        "--output", str(path))  # fmt: skip
    assert done.returncode == 0, done.stderr
    schema = pyarrow.read_schema(path)
    assert str(schema.field("date").type) == "date32[day]"
    assert str(schema.field("sunrise").type) == "timestamp[ns, tz=America/New_York]"
    assert str(schema.field("day_length").type) == "duration[ns]"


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
        (
            [
                "--start",
                "2025-01-01",
                "--end",
                "2025-02-01",
                "--latitude",
                "91",
                "--longitude",
                "0",
            ],
            "--latitude must be within -90 to 90; got 91",
        ),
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
    assert done.returncode == 2 and ".csv, .parquet or .json" in done.stderr
    assert not os.listdir(tmp_path)


APIA = ["--latitude", "-13.83", "--longitude", "-171.76", "--tz", "Pacific/Apia"]


def test_a_date_the_zone_skips_is_left_out_with_a_note():
    # Samoa crossed the date line at the end of 2011-12-29: the 30th never began there.
    done = vexo_command("events", "--start", "2011-12-28", "--end", "2012-01-01", *APIA,
                        "--output", "-")  # fmt: skip
    assert done.returncode == 0, done.stderr
    frame = pd.read_csv(io.StringIO(done.stdout))
    assert list(frame["date"]) == ["2011-12-28", "2011-12-29", "2011-12-31"]
    assert frame["sunrise"].iloc[2].startswith("2011-12-31 07:")
    assert done.stderr == (
        "vexo: 2011-12-30 does not exist in Pacific/Apia: its clocks skip that day, which is "
        "left out\n"
    )


def test_one_day_that_the_zone_skips_is_refused():
    done = vexo_command("events", "--date", "2011-12-30", *APIA)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == (
        "vexo: --date '2011-12-30' does not exist in Pacific/Apia: its clocks skip that day\n"
    )


@pytest.mark.parametrize(
    ("start", "end"),
    [
        ("2255-01-01", "2255-01-05"),
        # More than one chunk of days, up to the last day the events hold.
        ("2248-06-01", "2262-01-01"),
        ("1678-01-01", "1690-01-01"),
    ],
)
def test_any_range_within_the_years_of_the_events_is_written(tmp_path, start, end):
    path = tmp_path / "events.csv"
    done = vexo_command("events", "--start", start, "--end", end, *NEW_YORK, "--output", str(path))
    assert (done.returncode, done.stderr) == (0, "")
    dates = pd.read_csv(path)["date"]
    days = pd.date_range(start, end, freq="D", inclusive="left")
    assert list(dates) == list(days.strftime("%Y-%m-%d"))


@pytest.mark.parametrize(
    ("option", "text"),
    [("--start", "1500-01-01"), ("--start", "1677-12-31"), ("--end", "2262-01-02"),
     ("--date", "2300-06-21")],
)  # fmt: skip
def test_days_outside_the_years_of_the_events_are_refused_before_any_work(tmp_path, option, text):
    days = {"--start": "1990-01-01", "--end": "1990-01-03", "--output": "o.csv", option: text}
    if option == "--date":
        days = {option: text}
    done = vexo_command("events", *[w for pair in days.items() for w in pair], cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == (
        f"vexo: {option} {text!r} is outside the years 1678 to 2261: vexo events covers the days "
        "whose events nanosecond timestamps hold\n"
    )
    assert os.listdir(tmp_path) == []


@pytest.mark.skipif(shutil.which("soffice") is None, reason="needs LibreOffice's soffice")
def test_a_spreadsheet_reads_the_day_lengths_as_durations(tmp_path):
    path = tmp_path / "events.csv"
    done = vexo_command("events", "--start", "2025-03-01", "--end", "2025-03-02", *NEW_YORK,
                        "--output", str(path))  # fmt: skip
    assert done.returncode == 0, done.stderr
    # Calc's CSV import with its "detect special numbers", into its flat XML form.
    subprocess.run(
        ["soffice", f"-env:UserInstallation=file://{tmp_path}/profile", "--headless",
         "--infilter=CSV:44,34,UTF8,1,,0,false,true,true", "--convert-to", "fods",
         "--outdir", str(tmp_path), str(path)],
        capture_output=True, timeout=300, check=True,
    )  # fmt: skip
    sheet = (tmp_path / "events.fods").read_text()
    length = pd.read_csv(path)["day_length"][0]
    duration = pd.to_timedelta(length)
    hours, rest = divmod(duration.total_seconds(), 3600)
    minutes, seconds = divmod(rest, 60)
    assert f'office:time-value="PT{hours:02.0f}H{minutes:02.0f}M{seconds:06.3f}S"' in sheet, length


@pytest.mark.parametrize(
    ("date", "longitude", "kind"),
    [
        ("2025-05-15", 18.96, "sunrise and sunset"),
        # The 16th's sun sets at 00:07 on the 17th, which opens with that sunset.
        ("2025-05-16", 18.96, "sunrise only"),
        ("2025-05-17", 18.96, "sunrise and sunset"),
        ("2025-06-21", 18.96, "midnight sun"),
        ("2025-12-21", 18.96, "polar night"),
        # Where solar midnight falls near 00:00, the first night of July begins
        # before the day ends.
        ("2025-07-25", 0.0, "sunset only"),
    ],
)
def test_the_day_kind_names_each_day_by_its_sunrise_and_sunset(date, longitude, kind):
    zone = "Europe/Oslo" if longitude else "UTC"
    days = pd.DatetimeIndex([date, None], tz=zone)
    events = vexo.sun_events(days, 69.65, longitude)
    assert list(events["day_kind"]) == [kind, None]
    rises, sets = events[["sunrise", "sunset"]].iloc[0].notna()
    crossings = {"sunrise and sunset": (True, True), "sunrise only": (True, False)}
    crossings["sunset only"] = (False, True)
    assert (rises, sets) == crossings.get(kind, (False, False))
    # The same for arrays of UTC days and for DataArrays.
    utc_days = days.tz_convert("UTC").tz_localize(None).normalize().to_numpy()
    if zone == "UTC":
        arrays = vexo.sun_events(utc_days, [69.65, 69.65], longitude)
        assert list(arrays["day_kind"]) == [kind, None]
        xr = pytest.importorskip("xarray")
        grid = xr.DataArray(utc_days[:1], dims="time")
        latitude = xr.DataArray([69.65, -69.65], dims="site")
        lifted = vexo.sun_events(grid, latitude, longitude)["day_kind"].values
        assert lifted[0, 0] == kind


def test_the_polar_night_and_the_midnight_sun_are_named_in_every_output(tmp_path):
    arctic = ["--latitude", "69.65", "--longitude", "18.96", "--tz", "Europe/Oslo"]
    done = vexo_command("events", "--date", "2025-12-21", *arctic)
    assert "  polar night: the sun stays below the horizon all day" in done.stdout.splitlines()
    assert "sunrise" not in done.stdout
    done = vexo_command("events", "--date", "2025-06-21", *arctic)
    assert "  midnight sun: the sun stays above the horizon all day" in done.stdout.splitlines()
    for suffix in (".csv", ".parquet", ".json"):
        path = tmp_path / f"year{suffix}"
        done = vexo_command("events", "--start", "2025-05-15", "--end", "2025-05-19", *arctic,
                            "--output", str(path))  # fmt: skip
        assert done.returncode == 0, done.stderr
        assert list(read_events(path)["day_kind"]) == [
            "sunrise and sunset", "sunrise only", "sunrise and sunset", "midnight sun",
        ], suffix  # fmt: skip


def test_a_date_whose_midnight_the_clocks_skip_is_a_day_all_the_same():
    # Santiago's clocks went from 24:00 on the 7th to 01:00 on the 8th.
    santiago = ["--latitude", "-33.45", "--longitude", "-70.67", "--tz", "America/Santiago"]
    done = vexo_command("events", "--start", "2024-09-07", "--end", "2024-09-10", *santiago,
                        "--output", "-")  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    frame = pd.read_csv(io.StringIO(done.stdout))
    assert list(frame["date"]) == ["2024-09-07", "2024-09-08", "2024-09-09"]
    assert frame["sunrise"].iloc[1].startswith("2024-09-08 07:") and frame["sunrise"].notna().all()
    assert frame["day_length"].notna().all()
