"""vexo series: positions at regular instants to CSV, Parquet or standard output.

Everything runs through the installed console script, as a user runs it.
`--chunk-size` forces small chunks, so that joins between chunks are exercised on
short series.
"""

import contextlib
import errno
import fcntl
import io
import json
import os
import pty
import signal
import struct
import subprocess
import sys
import termios
import time
import zoneinfo

import pandas as pd
import pytest

import vexo
from vexo.cli import main

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
PARIS = ["--tz", "Europe/Paris", "--latitude", "48.85", "--longitude", "2.35"]
# A site of one's own: with any site option, the place is required.
PLACE = ["--latitude", "0", "--longitude", "0"]
# Across the night the clocks went forward in Paris: 23 hours of local day.
SPRING_NIGHT = ["--start", "2024-03-30 22:00", "--end", "2024-03-31 23:00", "--freq", "20min"]


def vexo_command(*argv, cwd=None):
    return subprocess.run([SCRIPT, *argv], capture_output=True, text=True, cwd=cwd, timeout=600)


def expected_frame(start, end, freq, zone, **site):
    index = pd.date_range(
        pd.Timestamp(start, tz=zone), pd.Timestamp(end, tz=zone), freq=freq, inclusive="left"
    )
    return vexo.solar_position(index.rename("time"), **site).reset_index(names="time")


def paris_frame():
    return expected_frame(
        "2024-03-30 22:00", "2024-03-31 23:00", "20min", "Europe/Paris",
        latitude=48.85, longitude=2.35,
    )  # fmt: skip


def read_csv(text):
    frame = pd.read_csv(io.StringIO(text), float_precision="round_trip")
    frame["time"] = pd.to_datetime(frame["time"], utc=True).dt.tz_convert("Europe/Paris")
    return frame


@pytest.mark.parametrize("chunk_size", [1, 7, 1_000_000])
def test_csv_holds_every_instant_with_the_engine_values(tmp_path, chunk_size):
    done = vexo_command(
        "series", *SPRING_NIGHT, *PARIS, "--output", "night.csv", "--chunk-size", str(chunk_size),
        cwd=tmp_path,
    )  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    written = (tmp_path / "night.csv").read_text()
    assert written.splitlines()[0] == (
        "time,apparent_zenith,zenith,apparent_elevation,elevation,azimuth,equation_of_time"
    )
    assert "2024-03-31 01:40:00+01:00" in written and "2024-03-31 03:00:00+02:00" in written
    # 25 hours of the calendar, 24 of them elapsed, at three instants an hour.
    expected = paris_frame()
    assert len(expected) == 72
    pd.testing.assert_frame_equal(read_csv(written), expected, check_exact=True)
    assert os.listdir(tmp_path) == ["night.csv"]


def test_parquet_keeps_the_zone_and_the_exact_values(tmp_path):
    done = vexo_command(
        "series", *SPRING_NIGHT, *PARIS, "--output", "night.parquet", "--chunk-size", "5",
        cwd=tmp_path,
    )  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    written = pd.read_parquet(tmp_path / "night.parquet")
    assert str(written["time"].dt.tz) == "Europe/Paris"
    pd.testing.assert_frame_equal(written, paris_frame(), check_exact=True)


def test_dash_writes_the_same_csv_to_standard_output(tmp_path):
    to_file = vexo_command("series", *SPRING_NIGHT, *PARIS, "--output", "a.csv", cwd=tmp_path)
    assert to_file.returncode == 0
    to_stdout = vexo_command("series", *SPRING_NIGHT, *PARIS, "--output", "-", "--chunk-size", "4")
    assert to_stdout.returncode == 0
    assert to_stdout.stdout == (tmp_path / "a.csv").read_text()


@pytest.mark.parametrize(
    ("start", "end", "freq", "expected"),
    [
        # Calendar offsets continue across chunks from the instant after the last.
        ("2024-01-15", "2025-01-01", "MS", pd.date_range("2024-02-01", "2024-12-01", freq="MS")),
        ("2024-06-03", "2024-06-17", "B", pd.date_range("2024-06-03", "2024-06-14", freq="B")),
        ("2024-01-01 00:00:00", "2024-01-01 00:00:01", "250ms",
         pd.date_range("2024-01-01", periods=4, freq="250ms")),
        # An offset in the text wins over the zone, and the end is left out.
        ("2024-01-01T00:00+01:00", "2024-01-01T00:00:00Z", "15min",
         pd.date_range("2023-12-31 23:00", periods=4, freq="15min")),
        ("2024-01-15", "2024-01-20", "MS", pd.DatetimeIndex([])),
    ],
)  # fmt: skip
@pytest.mark.parametrize("chunk_size", ["2", "262144"])
def test_instants_run_from_start_to_before_end(start, end, freq, expected, chunk_size):
    done = vexo_command(
        "series", "--start", start, "--end", end, "--freq", freq, "--tz", "UTC", *PLACE,
        "--output", "-", "--chunk-size", chunk_size,
    )  # fmt: skip
    assert done.returncode == 0, done.stderr
    times = pd.to_datetime(pd.read_csv(io.StringIO(done.stdout))["time"], utc=True)
    assert list(times) == list(expected.tz_localize("UTC"))


@pytest.mark.parametrize(
    ("start", "end", "freq", "site", "timespec"),
    [
        ("1600-01-01", "1600-01-02", "5h",
         ["--tz", "Europe/Paris", "--latitude", "48.85", "--longitude", "0"], "seconds"),
        # Across the last instant that nanoseconds since 1970 hold (2262-04-11).
        ("2262-04-01", "2262-05-01", "7D", ["--latitude", "1", "--longitude", "0"], "seconds"),
        ("2262-01-15", "2262-07-01", "MS", ["--latitude", "1", "--longitude", "0"], "seconds"),
        ("5000-01-01 00:00:00.5", "5000-01-01 00:00:02", "500ms", ["--delta-t", "0", *PLACE],
         "milliseconds"),
    ],
)  # fmt: skip
def test_instants_outside_nanosecond_years_are_written(start, end, freq, site, timespec):
    done = vexo_command(
        "series", "--start", start, "--end", end, "--freq", freq, *site, "--output", "-",
        "--chunk-size", "3",
    )  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    # pytz, which a zone's name brings in, mistakes every time before 1677 for a gap.
    zone = zoneinfo.ZoneInfo(site[1] if site[0] == "--tz" else "UTC")
    index = pd.date_range(
        pd.Timestamp(start).tz_localize(zone), pd.Timestamp(end).tz_localize(zone), freq=freq,
        inclusive="left",
        unit="ms", name="time",
    )  # fmt: skip
    options = {option[2:].replace("-", "_"): float(value) for option, value in
               zip(site[::2], site[1::2]) if option != "--tz"}  # fmt: skip
    expected = vexo.solar_position(index, **{"latitude": 0.0, "longitude": 0.0, **options})
    written = pd.read_csv(io.StringIO(done.stdout), float_precision="round_trip")
    assert len(written) == len(index) > 1
    assert list(written["time"]) == [stamp.isoformat(" ", timespec) for stamp in index]
    pd.testing.assert_frame_equal(
        written.drop(columns="time"), expected.reset_index(drop=True), check_exact=True
    )


def test_nanosecond_steps_outside_their_years_are_refused(tmp_path):
    done = vexo_command(
        "series", "--start", "1600-01-01", "--end", "1600-01-02", "--freq", "1ns",
        "--output", "o.csv", cwd=tmp_path,
    )  # fmt: skip
    assert done.returncode == 2
    assert done.stderr.startswith("vexo: ") and "1677 to 2262" in done.stderr, done.stderr
    assert os.listdir(tmp_path) == []


def test_without_site_options_the_series_is_the_reference_site_in_its_civil_zone():
    # The record's instant, at its fixed UTC-7, is 13:30:30 on Golden's summer clocks.
    done = vexo_command(
        "series", "--start", "2003-10-17T12:30:30-07:00", "--end", "2003-10-17 13:30:31",
        "--freq", "s", "--output", "-",
    )  # fmt: skip
    row = pd.read_csv(io.StringIO(done.stdout)).iloc[0]
    assert row["time"] == "2003-10-17 13:30:30-06:00"
    assert round(row["apparent_zenith"], 5) == 50.11162
    assert round(row["azimuth"], 5) == 194.34024


@pytest.mark.parametrize(
    ("argv", "message"),
    [
        (["--latitude", "91"], "latitude"),
        (["--pressure", "nan"], "pressure"),
        (["--freq", "fortnightly"], "--freq 'fortnightly' is no pandas frequency"),
        (["--freq", "-1h"], "--freq '-1h' does not step forward"),
        (["--start", "someday"], "--start 'someday' is no date-time"),
        (["--end", "2024-01-01"], "--end '2024-01-01' is not after --start '2024-01-01'"),
        (["--tz", "Nowhere/Land"], "--tz 'Nowhere/Land' is no time zone"),
        (
            ["--tz", "Europe/Paris", "--start", "2024-03-31 02:30"],
            "--start '2024-03-31 02:30' is no single instant in Europe/Paris: the clocks skip",
        ),
        (
            ["--tz", "Europe/Paris", "--end", "2024-10-27 02:59:59"],
            "--end '2024-10-27 02:59:59' is no single instant in Europe/Paris: that time happens "
            "twice",
        ),
        (["--timezone", "30"], "--timezone must be within -18 to 18; got 30"),
        (["--chunk-size", "0"], "--chunk-size 0 is not a positive number of instants"),
        (
            ["--start", "12000-01-01", "--end", "12000-01-02"],
            "--start '12000-01-01' is outside the years -2000 to 6000 of the algorithm (UTC)",
        ),
        (
            ["--start", "6000-12-31", "--end", "6001-01-01T00:00:01"],
            "--end '6001-01-01T00:00:01' is outside the years -2000 to 6000",
        ),
        (["--output", "out.xlsx"], "the file must end in .csv, .parquet or .json"),
        (["--output", "missing/out.csv"], "no directory"),
    ],
)
def test_bad_input_exits_2_and_leaves_no_file(tmp_path, argv, message):
    options = {"--start": "2024-01-01", "--end": "2024-01-02", "--freq": "h", "--output": "o.csv",
               "--latitude": "0", "--longitude": "0"}  # fmt: skip
    for option, value in zip(argv[::2], argv[1::2]):
        options[option] = value
    # option=value, so that a value with a leading minus stays a value
    done = vexo_command("series", *[f"{o}={v}" for o, v in options.items()], cwd=tmp_path)
    assert done.returncode == 2
    assert done.stderr.startswith("vexo: ") and message.lower() in done.stderr.lower(), done.stderr
    assert done.stdout == ""
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize(
    ("argv", "status", "shown"),
    [
        (["--freq", "-1h"], 2, "vexo: --freq '-1h' does not step forward\n"),
        (["--freq", "h", "--tz", "-07:00", *PLACE], 0, ""),
    ],
)
def test_a_value_with_a_minus_may_follow_its_option_after_a_space(argv, status, shown):
    done = vexo_command("series", "--start", "2024-01-01", "--end", "2024-01-02", *argv,
                        "--output", "-")  # fmt: skip
    assert (done.returncode, done.stderr) == (status, shown)
    if status == 0:
        assert done.stdout.splitlines()[1].startswith("2024-01-01 00:00:00-07:00,")


def test_a_failed_run_leaves_an_existing_file_as_it_was(tmp_path):
    (tmp_path / "kept.csv").write_text("earlier results\n")
    done = vexo_command(*["series", *SPRING_NIGHT, "--latitude", "-91", "--output", "kept.csv"],
                        cwd=tmp_path)  # fmt: skip
    assert done.returncode == 2
    assert os.listdir(tmp_path) == ["kept.csv"]
    assert (tmp_path / "kept.csv").read_text() == "earlier results\n"


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_an_interrupted_run_leaves_no_file(tmp_path, stop, suffix):
    # Ten years of minutes in small chunks: still running when the signal comes.
    running = subprocess.Popen(
        [SCRIPT, "series", "--start", "2020-01-01", "--end", "2030-01-01", "--freq", "min",
         "--latitude", "10", "--output", "decade" + suffix, "--chunk-size", "1000"],
        cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
    )  # fmt: skip
    try:
        # The temporary file shows that writing has begun.
        deadline = time.monotonic() + 300
        while not os.listdir(tmp_path) and running.poll() is None:
            assert time.monotonic() < deadline, "the series never started writing"
            time.sleep(0.05)
        running.send_signal(stop)
        _, err = running.communicate(timeout=300)
    finally:
        running.kill()
    assert running.returncode != 0, err
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_an_interrupt_that_a_callback_swallows_still_stops_the_run(
    tmp_path, monkeypatch, stop, suffix
):
    # Python ignores an exception raised in a weakref callback or a destructor:
    # the signal's exception is lost there, as here, but the run must still stop.
    engine = vexo.solar_position
    calls = []

    def swallowing(*args, **kwargs):
        calls.append(len(calls))
        if len(calls) == 2:
            with contextlib.suppress(BaseException):
                signal.raise_signal(stop)
        return engine(*args, **kwargs)

    monkeypatch.setattr(vexo, "solar_position", swallowing)
    monkeypatch.chdir(tmp_path)
    # What the run must put back: a process started in the background has SIGINT
    # ignored from its start, and Python then installs no handler of its own.
    handler = signal.getsignal(signal.SIGINT)
    status = main(["series", *SPRING_NIGHT, "--output", "night" + suffix, "--chunk-size", "5"])
    assert status == 128 + stop
    assert calls == [0, 1]  # no chunk computed after the signal's
    assert os.listdir(tmp_path) == []
    assert signal.getsignal(signal.SIGINT) is handler


def test_progress_goes_to_standard_error_only(tmp_path):
    quiet = vexo_command("series", *SPRING_NIGHT, *PARIS, "--output", "-")
    shown = vexo_command("series", *SPRING_NIGHT, *PARIS, "--output", "-", "--progress",
                         "--chunk-size", "10")  # fmt: skip
    assert quiet.stderr == ""  # not a terminal
    assert shown.stdout == quiet.stdout
    assert "100%" in shown.stderr and "72/72" in shown.stderr


def test_a_terminal_gets_the_progress_bar_unasked():
    controller, terminal = pty.openpty()
    # A terminal of 80 columns: tqdm draws nothing on one that reports none.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    try:
        done = subprocess.run(
            [SCRIPT, "series", *SPRING_NIGHT, *PARIS, "--output", "-"],
            stdout=subprocess.PIPE, stderr=terminal, timeout=600,
        )  # fmt: skip
        os.close(terminal)
        shown = b""
        with contextlib.suppress(OSError):  # the terminal's far end is closed: all read
            while chunk := os.read(controller, 65536):
                shown += chunk
    finally:
        os.close(controller)
    assert done.returncode == 0
    assert b"100%" in shown and b"72/72" in shown
    assert done.stdout.decode().startswith("time,apparent_zenith")


def test_help_gives_units_and_defaults():
    done = vexo_command("series", "--help")
    text = " ".join(done.stdout.split())
    for phrase in [
        "--start TIME", "--end TIME", "--freq FREQ", "pandas frequency", "--output FILE",
        ".csv", ".parquet", "standard output", "--progress", "--chunk-size",
        "in metres (default: 1830.14 with no site option, else 0.0)",
        "in millibars (default: 820.0 with no site option, else 1013.25)",
        "(default: 67.0 with no site option, else vexo.delta_t of the instant, which holds for "
        "the years 267 to 3402: give --delta-t for others)",
        "--tz ZONE", "Europe/Paris",
    ]:  # fmt: skip
        assert phrase in text, phrase


@pytest.mark.parametrize(
    ("module", "argv", "extra"),
    [
        ("pyarrow", ["--output", "out.parquet"], "parquet"),
        ("tqdm", ["--output", "out.csv", "--progress"], "series"),
    ],
)
def test_a_missing_extra_is_named(tmp_path, capsys, monkeypatch, module, argv, extra):
    monkeypatch.setitem(sys.modules, module, None)
    monkeypatch.chdir(tmp_path)
    status = main(["series", *SPRING_NIGHT, *argv])
    assert status == 1
    assert f"pip install 'vexo-solar[{extra}]'" in capsys.readouterr().err
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("text", ["fortnightly", "", "2023", "1.5.h", "D1"])
def test_an_unknown_frequency_is_named_with_examples(capsys, text):
    status = main(["series", "--start", "2024-01-01", "--end", "2024-01-02", "--freq", text,
                   "--output", "-"])  # fmt: skip
    out, err = capsys.readouterr()
    assert (status, out) == (2, "")
    assert err == (
        f"vexo: --freq {text!r} is no pandas frequency: unknown frequency {text!r}; give a count "
        'and a unit such as "30s", "15min", "h", "6h", "D", "7D", "W-MON" (Mondays), "MS" '
        '(month starts) or "YS" (year starts)\n'
    )


def test_a_deprecated_frequency_is_told_in_one_line():
    done = vexo_command("series", "--start", "2024-01-01", "--end", "2024-01-01 02:00",
                        "--freq", "H", "--output", "-")  # fmt: skip
    assert done.returncode == 0
    assert len(done.stdout.splitlines()) == 3
    # pandas's warning, if this pandas gives one, without Python's file and line.
    assert all(line.startswith("vexo: --freq 'H': ") for line in done.stderr.splitlines())


@pytest.fixture
def unwritable_directory(tmp_path):
    """A directory where this user cannot create a file: sysfs refuses even root."""
    if os.geteuid() != 0:
        tmp_path.chmod(0o555)
        yield tmp_path
        tmp_path.chmod(0o755)
        return
    if not os.path.isdir("/sys/kernel"):
        pytest.skip("no directory refuses root here")
    yield "/sys"


@pytest.mark.parametrize(
    "argv",
    [
        ["series", "--start", "2024-01-01", "--end", "2024-01-02", "--freq", "h"],
        ["sunpath", "--year", "2024"],
    ],
)
def test_an_output_that_cannot_be_created_is_named_and_exits_2(capsys, unwritable_directory,
                                                               argv):  # fmt: skip
    target = os.path.join(unwritable_directory, "x" + (".csv" if argv[0] == "series" else ".png"))
    status = main([*argv, "--output", target])
    err = capsys.readouterr().err
    assert status == 2
    assert err.startswith(f"vexo: --output {target!r}: cannot create a file in "
                          f"{str(unwritable_directory)!r}: "), err  # fmt: skip
    assert ".partial" not in err and not os.path.exists(target)


@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_a_failed_write_names_the_file_and_exits_1(tmp_path, capsys, monkeypatch, suffix):
    from vexo.cli import output

    def full_disk(self, frame):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(output.CsvWriter, "write", full_disk)
    monkeypatch.setattr(output.ParquetWriter, "write", full_disk)
    (tmp_path / ("kept" + suffix)).write_text("earlier results\n")
    monkeypatch.chdir(tmp_path)
    status = main(["series", *SPRING_NIGHT, "--output", "kept" + suffix])
    assert status == 1
    assert (
        capsys.readouterr().err == f"vexo: cannot write 'kept{suffix}': No space left on device\n"
    )
    assert os.listdir(tmp_path) == ["kept" + suffix]
    assert (tmp_path / ("kept" + suffix)).read_text() == "earlier results\n"


@pytest.mark.parametrize(
    "argv",
    [
        ["series", "--start", "2020-01-01", "--end", "2021-01-01", "--freq", "min",
         "--chunk-size", "1000", "--output", "-"],
        ["--latitude", "10", "--longitude", "10"],
        ["--json"],
    ],
)  # fmt: skip
def test_a_reader_that_stops_reading_ends_the_run_quietly(argv):
    # The pipe's reading end is closed before vexo writes: every write fails.
    reading, writing = os.pipe()
    os.close(reading)
    try:
        done = subprocess.run([SCRIPT, *argv], stdout=writing, stderr=subprocess.PIPE,
                              text=True, timeout=600)  # fmt: skip
    finally:
        os.close(writing)
    assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("mode", [0o444, 0o640, 0o755])
@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_a_replaced_file_keeps_its_mode(tmp_path, mode, suffix):
    target = tmp_path / ("night" + suffix)
    target.write_text("earlier results\n")
    target.chmod(mode)
    done = vexo_command("series", *SPRING_NIGHT, *PARIS, "--output", target.name, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert oct(target.stat().st_mode & 0o7777) == oct(mode)
    assert target.read_bytes() != b"earlier results\n"
    assert os.listdir(tmp_path) == [target.name]


@pytest.mark.parametrize("chunk_size", ["1", "3", "1000"])
def test_days_step_in_local_time_whatever_the_chunks(chunk_size):
    done = vexo_command("series", "--start", "2024-03-29", "--end", "2024-04-02", "--freq", "D",
                        *PARIS, "--output", "-", "--chunk-size", chunk_size)  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    assert [line.split(",")[0] for line in done.stdout.splitlines()[1:]] == [
        "2024-03-29 00:00:00+01:00", "2024-03-30 00:00:00+01:00",
        "2024-03-31 00:00:00+01:00", "2024-04-01 00:00:00+02:00",
    ]  # fmt: skip


@pytest.mark.parametrize(
    ("start", "message"),
    [
        ("2024-03-30 02:30", "onto 2024-03-31 02:30:00, which the clocks skip in Europe/Paris"),
        ("2024-10-26 02:30", "onto 2024-10-27 02:30:00, which happens twice in Europe/Paris"),
    ],
)
def test_a_local_step_onto_a_skipped_or_repeated_time_is_refused(tmp_path, start, message):
    done = vexo_command("series", "--start", start, "--end", "2024-12-01", "--freq", "D",
                        *PARIS, "--output", "o.csv", cwd=tmp_path)  # fmt: skip
    assert done.returncode == 2
    assert done.stderr == (
        f"vexo: --freq 'D' steps in local time {message}; start at another time of day, or step "
        "in hours\n"
    )
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("interval", [[], ["--interval", "right"]])
def test_json_holds_the_series_with_iso_times_and_exact_numbers(tmp_path, interval):
    done = vexo_command("series", *SPRING_NIGHT, *PARIS, *interval, "--output", "night.json",
                        cwd=tmp_path)  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    rows = json.loads((tmp_path / "night.json").read_text())
    csv = vexo_command("series", *SPRING_NIGHT, *PARIS, *interval, "--output", "-")
    frame = pd.read_csv(io.StringIO(csv.stdout), float_precision="round_trip")
    assert [row["time"] for row in rows] == [stamp.replace(" ", "T") for stamp in frame["time"]]
    assert rows[0]["time"] == "2024-03-30T22:00:00+01:00"
    assert rows[-1]["time"] == "2024-03-31T22:40:00+02:00"
    # Numbers to their last bit, null where the CSV leaves a cell empty.
    written = pd.DataFrame(rows).drop(columns="time").astype(float)
    pd.testing.assert_frame_equal(written, frame.drop(columns="time"), check_exact=True)


def test_json_of_a_series_without_instants_is_an_empty_array(tmp_path):
    done = vexo_command("series", "--start", "2024-01-15", "--end", "2024-01-20", "--freq", "MS",
                        *PLACE, "--output", "none.json", cwd=tmp_path)  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    assert json.loads((tmp_path / "none.json").read_text()) == []
