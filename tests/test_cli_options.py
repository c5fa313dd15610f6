"""The options that the observation and every subcommand share: the site, the
help, unknown options, values out of range and the one form of dates and times;
run through the installed console script, as a user runs it."""

import os
import subprocess
import sys

import pytest

from vexo.cli import SUBCOMMANDS

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
TROMSO = ["--latitude", "69.65", "--longitude", "18.96", "--tz", "Europe/Oslo"]
# A short run of each subcommand, without its site, to standard output or a file.
RUNS = {
    "observation": [],
    "events": ["events", "--date", "2025-06-21"],
    "series": ["series", "--start", "2025-06-21", "--end", "2025-06-21 01:00", "--freq", "h",
               "--output", "-"],
    "sunpath": ["sunpath", "--year", "2025", "--output", "path.png"],
}  # fmt: skip


def vexo_command(*argv, cwd=None):
    environment = dict(os.environ, COLUMNS="80")
    return subprocess.run(
        [SCRIPT, *argv], capture_output=True, text=True, timeout=600, cwd=cwd, env=environment
    )


@pytest.mark.parametrize("run", list(RUNS))
@pytest.mark.parametrize(
    ("site", "missing"),
    [
        (["--tz", "America/Denver"], "--latitude and --longitude with --tz"),
        (["--latitude", "69.65"], "--longitude with --latitude"),
        (["--longitude", "18.96", "--elevation", "10"], "--latitude with --longitude, --elevation"),
        (["--delta-t", "69"], "--latitude and --longitude with --delta-t"),
    ],
)
def test_a_site_of_ones_own_needs_its_latitude_and_longitude(tmp_path, run, site, missing):
    done = vexo_command(*RUNS[run], *site, cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    assert done.stderr.startswith(f"vexo: give {missing}: any site option"), done.stderr
    assert (done.stdout, os.listdir(tmp_path)) == ("", [])


def test_without_site_options_the_subcommands_take_the_reference_site_in_its_civil_zone():
    done = vexo_command(*RUNS["events"])
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == (
        "Sun events of 2025-06-21 (America/Denver), latitude 39.742476°, longitude -105.1786°, "
        "elevation 1830.14 m"
    )
    # Golden's clocks, on daylight saving time in June; the record's fixed UTC-7
    # would say 04:32.
    assert any(line.startswith("  sunrise            05:3") for line in lines), lines
    series = vexo_command(*RUNS["series"])
    assert series.stdout.splitlines()[1].startswith("2025-06-21 00:00:00-06:00,"), series.stdout
    # The single observation keeps the record's own example.
    assert "2003-10-17 12:30:30 (UTC-07:00)" in vexo_command().stdout


def test_the_help_names_every_subcommand_on_a_line_of_its_own():
    done = vexo_command("--help")
    listing = done.stdout.split("subcommands:\n")[1].split("\n\n")[0].splitlines()
    assert listing[0].strip() == "COMMAND"
    names = [line.split()[0] for line in listing[1:]]
    assert names == list(SUBCOMMANDS)
    assert all(len(line.split()) > 2 for line in listing[1:]), listing


@pytest.mark.parametrize("option", ["--pressure", "--temperature"])
def test_events_offer_no_option_that_does_not_enter(option):
    assert option not in vexo_command("events", "--help").stdout
    done = vexo_command("events", "--date", "2025-06-21", *TROMSO, option, "500")
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith("usage: vexo events "), done.stderr
    assert f"vexo events takes no {option}: " in done.stderr


@pytest.mark.parametrize("option", ["--pressure", "--temperature", "--atmos-refract"])
def test_intervals_refuse_the_refraction_that_does_not_enter(option):
    done = vexo_command(*RUNS["series"], *TROMSO, "--interval", "right", option, "1")
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr == (
        f"vexo: {option} does not enter --interval: the intervals' angles are the true ones, "
        "without refraction\n"
    )


@pytest.mark.parametrize(
    ("argv", "usage", "unknown", "closest"),
    [
        (
            ["events", "--latitdue", "69.65"],
            "usage: vexo events ",
            "--latitdue 69.65",
            "--latitude",
        ),
        (["series", "--freqq", "h"], "usage: vexo series ", "--freqq h", "--freq"),
        (["sunpath", "--yaer", "2025"], "usage: vexo sunpath ", "--yaer 2025", "--year"),
        (["--jsno"], "usage: vexo [-h]", "--jsno", "--json"),
    ],
)
def test_an_unknown_option_shows_its_commands_usage_and_the_closest_option(
    argv, usage, unknown, closest
):
    done = vexo_command(*argv)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(usage), done.stderr
    assert done.stderr.endswith(f"unrecognized arguments: {unknown}; did you mean {closest}?\n"), (
        done.stderr
    )


@pytest.mark.parametrize("run", ["events", "series", "sunpath"])
@pytest.mark.parametrize(
    ("option", "value", "message"),
    [
        ("--latitude", "95", "--latitude must be within -90 to 90; got 95"),
        ("--longitude", "-180.5", "--longitude must be within -180 to 180; got -180.5"),
        (
            "--elevation",
            "-7e6",
            "--elevation must be within -6500000 to 100000000000; got -7000000",
        ),
        (
            "--elevation",
            "2e11",
            "--elevation must be within -6500000 to 100000000000; got 200000000000",
        ),
        ("--delta-ut1", "1", "--delta-ut1 must be above -1 and below 1; got 1"),
        ("--delta-t", "nan", "--delta-t must be within -8000 to 8000; got nan"),
        ("--timezone", "19", "--timezone must be within -18 to 18; got 19"),
    ],
)
def test_a_value_out_of_range_is_refused_by_its_option(tmp_path, run, option, value, message):
    site = {"--latitude": "69.65", "--longitude": "18.96", option: value}
    argv = [word for pair in site.items() for word in pair]
    done = vexo_command(*RUNS[run], *[f"{o}={v}" for o, v in site.items()], cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, ""), argv
    assert done.stderr == f"vexo: {message}\n"
    assert os.listdir(tmp_path) == []


TEXT_OPTIONS = [
    ["--datetime"],
    ["events", "--date"],
    ["events", "--start"],
    ["series", "--start"],
]


@pytest.mark.parametrize("option", TEXT_OPTIONS, ids=" ".join)
@pytest.mark.parametrize("text", ["06/07/2025", "21.06.2025", "2025/06/21", "June 21, 2025",
                                  "20250621", "2025-06"])  # fmt: skip
def test_dates_and_times_are_iso_8601_alone(tmp_path, option, text):
    rest = {
        "events --start": ["--end", "2025-07-01", "--output", "o.csv"],
        "series --start": ["--end", "2025-07-01", "--freq", "D", "--output", "o.csv"],
    }.get(" ".join(option), [])
    done = vexo_command(*option, text, *rest, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    example = '"2025-06-21"' if option[0] == "events" else '"2024-06-21T12:00+02:00"'
    assert done.stderr.startswith(f"vexo: {option[-1]} {text!r} is no date"), done.stderr
    assert example in done.stderr, done.stderr
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("option", ["--date", "--start"])
def test_a_day_option_takes_a_date_alone(option):
    rest = [] if option == "--date" else ["--end", "2025-07-01", "--output", "-"]
    done = vexo_command("events", option, "2025-06-21T12:00", *rest)
    assert done.returncode == 2
    assert done.stderr == (
        f"vexo: {option} '2025-06-21T12:00' is no date: give an ISO 8601 date, \"YYYY-MM-DD\", "
        'as in "2025-06-21"\n'
    )


@pytest.mark.parametrize(
    ("text", "first"),
    [
        ("2025-06-21T06:00:00.250", "2025-06-21 06:00:00.250+02:00"),
        ("2025-06-21 04:00Z", "2025-06-21 06:00:00+02:00"),
        ("2025-06-21T06:00+0200", "2025-06-21 06:00:00+02:00"),
    ],
)
def test_series_takes_the_iso_8601_forms_of_datetime(text, first):
    done = vexo_command("series", "--start", text, "--end", "2025-06-21 07:00", "--freq", "h",
                        *TROMSO[:4], "--tz", "Europe/Paris", "--output", "-")  # fmt: skip
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[1].startswith(first + ","), done.stdout
