"""The sun-position command, python -m vexo."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

from vexo import earth_rotation
from vexo.cli import main


def run(capsys, *argv):
    status = main(list(argv))
    out, err = capsys.readouterr()
    return status, out, err


def test_default_is_the_reference_observation():
    done = subprocess.run(
        [sys.executable, "-m", "vexo"], capture_output=True, text=True, check=True
    )
    assert "2003-10-17 12:30:30 (UTC-07:00)" in done.stdout
    assert "50.111622°" in done.stdout and "194.340241°" in done.stdout
    assert "39.888378°" in done.stdout and "2452930.312847" in done.stdout


REFERENCE_SITE = [
    "--latitude", "39.742476", "--longitude", "-105.1786", "--elevation", "1830.14",
    "--timezone", "-7", "--delta-ut1", "0", "--delta-t", "67", "--pressure", "820",
    "--temperature", "11",
]  # fmt: skip


def test_json_output(capsys):
    status, out, _ = run(capsys, "--json", *REFERENCE_SITE)
    result = json.loads(out)
    assert status == 0
    assert round(result["zenith"], 5) == 50.11162
    assert round(result["azimuth"], 5) == 194.34024
    assert result["elevation_angle"] == pytest.approx(90 - result["zenith"])
    assert round(result["julian_day"], 6) == 2452930.312847
    assert result["local_datetime"] == "2003-10-17 12:30:30"
    assert result["observatory"]["pressure"] == 820.0


def test_options_change_the_observation(capsys):
    _, out, _ = run(
        capsys, "--json", "--datetime", "2021-06-21 12:00:00", "--latitude", "-33.9",
        "--longitude", "18.4",
    )  # fmt: skip
    result = json.loads(out)
    assert result["local_datetime"] == "2021-06-21 12:00:00"
    assert result["observatory"]["latitude"] == -33.9


def test_now_uses_the_local_offset(capsys):
    status, out, _ = run(capsys, "--json", "--datetime", "now")
    assert status == 0
    assert 0 <= json.loads(out)["zenith"] <= 180


@pytest.mark.parametrize(
    ("argv", "message"),
    [
        (["--longitude", "200"], "Longitude Not in valid range: -180 to 180 degrees, 200.000000"),
        (
            ["--datetime", "2003-13-17 12:30:30"],
            "--datetime '2003-13-17 12:30:30' is no date-time: month 13 is outside 1 to 12",
        ),
        (
            ["--datetime", "noon"],
            '--datetime \'noon\' is no date-time: give "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or '
            '"YYYY-MM-DD HH:MM:SS", with an offset from UTC if wanted, as in '
            '"2024-06-21T12:00+02:00" or "2024-06-21T10:00Z"',
        ),
        (
            ["--datetime", "2023-02-29"],
            "--datetime '2023-02-29' is no date-time: day 29 is outside 1 to 28 in that month",
        ),
        (
            ["--datetime", "2024-01-01 24:00"],
            "--datetime '2024-01-01 24:00' is no date-time: the time of day is outside 00:00:00 "
            "to 23:59:59",
        ),
        (
            ["--datetime", "2024-01-01 12:00:00.5"],
            "--datetime '2024-01-01 12:00:00.5' is no date-time: the observation takes whole "
            "seconds",
        ),
        (
            ["--datetime", "2024-01-01T12:00+18:30"],
            "--datetime '2024-01-01T12:00+18:30': +18:30 is no offset within 18 hours of UTC",
        ),
        (["--timezone", "20"], "Timezone Not in valid range: -18 to 18 hours, 20.000000"),
        (
            ["--tz", "Mars/Olympus_Mons"],
            "--tz 'Mars/Olympus_Mons' is no time zone: give an IANA name such as "
            '"Europe/Paris", or an offset such as "UTC-07:00"',
        ),
        (
            ["--tz", "../../../etc/passwd"],
            "--tz '../../../etc/passwd' is no time zone: give an IANA name such as "
            '"Europe/Paris", or an offset such as "UTC-07:00"',
        ),
        (["--tz", "+19:00"], "--tz offset '+19:00' is no offset within 18 hours of UTC"),
        (["--tz", "UTC", "--timezone", "1"], "give --tz or --timezone, not both"),
        (
            ["--tz", "Europe/Paris", "--datetime", "2024-03-31 02:30:00"],
            "--datetime '2024-03-31 02:30:00' is no single instant in Europe/Paris: the clocks "
            "skip that time there; give the offset meant with --timezone instead of --tz",
        ),
        (
            ["--tz", "Europe/Paris", "--datetime", "2024-10-27 02:30:00"],
            "--datetime '2024-10-27 02:30:00' is no single instant in Europe/Paris: that time "
            "happens twice there, as the clocks go back; give the offset meant with --timezone "
            "instead of --tz",
        ),
    ],
)
def test_bad_values_print_the_module_message_and_exit_2(capsys, argv, message):
    status, out, err = run(capsys, *argv)
    assert (status, out) == (2, "")
    assert err == f"vexo: {message}\n"


def test_help_explains_every_option_with_its_unit(capsys):
    with pytest.raises(SystemExit) as exited:
        main(["--help"])
    out = capsys.readouterr().out
    assert exited.value.code == 0
    for option, unit in [
        ("--longitude", "degrees"), ("--latitude", "degrees"), ("--elevation", "metres"),
        ("--timezone", "hours"), ("--delta-ut1", "seconds"), ("--delta-t", "seconds"),
        ("--pressure", "millibars"), ("--temperature", "Celsius"), ("--atmos-refract", "degrees"),
        ("--datetime", "YYYY-MM-DD HH:MM:SS"), ("--json", "JSON"),
    ]:  # fmt: skip
        assert option in out and unit in out


def earth_rotation_at(utc):
    instant = np.array([np.datetime64(utc, "s")])
    return {
        "delta_t": float(earth_rotation.delta_t_for(instant)[0]),
        "delta_ut1": float(earth_rotation.delta_ut1_for(instant)[0]),
    }


# A site of one's own: with any site option, the place is required.
PLACE = ["--latitude", "0", "--longitude", "0"]
NEUTRAL = {"elevation": 0.0, "pressure": 1013.25, "temperature": 12.0, "atmos_refract": 0.5667}


@pytest.mark.parametrize(
    ("argv", "observatory", "utc"),
    [
        (
            ["--latitude", "40", "--longitude", "-105", "--datetime", "2024-06-21 18:00:00"],
            {"latitude": 40.0, "longitude": -105.0, "timezone": 0.0},
            "2024-06-21T18:00:00",
        ),
        (
            [
                "--tz",
                "Europe/Paris",
                "--latitude",
                "48.85",
                "--longitude",
                "2.35",
                "--datetime",
                "2024-06-21 12:00:00",
            ],
            {"latitude": 48.85, "longitude": 2.35, "timezone": 2.0},
            "2024-06-21T10:00:00",
        ),
        (
            [
                "--tz",
                "Europe/Paris",
                "--latitude",
                "0",
                "--longitude",
                "0",
                "--datetime",
                "2024-01-15 12:00:00",
            ],
            {"latitude": 0.0, "longitude": 0.0, "timezone": 1.0},
            "2024-01-15T11:00:00",
        ),
        (
            ["--tz", "UTC-03:30", *PLACE, "--datetime", "2010-03-01 00:00:00"],
            {"timezone": -3.5},
            "2010-03-01T03:30:00",
        ),
        (
            ["--timezone", "5.5", *PLACE, "--datetime", "1999-12-31 23:59:59"],
            {"timezone": 5.5},
            "1999-12-31T18:29:59",
        ),
        (
            ["--elevation", "100", "--delta-t", "69", *PLACE, "--datetime", "2020-01-01 00:00:00"],
            {"elevation": 100.0, "delta_t": 69.0, "timezone": 0.0},
            "2020-01-01T00:00:00",
        ),
    ],
)
def test_any_site_option_makes_the_others_neutral(capsys, argv, observatory, utc):
    status, out, _ = run(capsys, "--json", *argv)
    expected = {"latitude": 0.0, "longitude": 0.0, **NEUTRAL, **earth_rotation_at(utc)}
    expected.update(observatory)
    assert status == 0
    assert json.loads(out)["observatory"] == expected


def test_now_in_a_named_zone_uses_its_offset(capsys):
    status, out, _ = run(capsys, "--json", "--datetime", "now", "--tz", "Asia/Kolkata", *PLACE)
    assert status == 0
    assert json.loads(out)["observatory"]["timezone"] == 5.5


def test_the_console_script_is_the_command():
    script = os.path.join(os.path.dirname(sys.executable), "vexo")
    as_script = subprocess.run([script], capture_output=True, text=True, check=True)
    as_module = subprocess.run(
        [sys.executable, "-m", "vexo"], capture_output=True, text=True, check=True
    )
    assert as_script.stdout == as_module.stdout
    assert "50.111622°" in as_script.stdout


def test_options_go_after_the_subcommand(capsys):
    with pytest.raises(SystemExit) as exited:
        main(["--latitude", "5", "series", "--start", "2024", "--end", "2025", "--freq", "D",
              "--output", "-"])  # fmt: skip
    assert exited.value.code == 2
    assert "options go after the subcommand" in capsys.readouterr().err


@pytest.mark.parametrize(
    ("argv", "instant"),
    [
        (["--datetime", "5000-01-01 00:00:00", *PLACE], "of 5000-01-01 00:00:00 UTC"),
        (["--datetime", "0100-06-01 12:00:00", "--tz", "UTC+02:00", *PLACE],
         "of 0100-06-01 10:00:00 UTC"),
        (["series", "--start", "0266-01-01", "--end", "0268-01-01", "--freq", "7D",
          *PLACE, "--output", "-"], "of 0266-01-01 00:00:00+00:00"),
        (["series", "--start", "3402-12-01", "--end", "3404-01-01", "--freq", "D",
          *PLACE, "--output", "o.csv", "--chunk-size", "10"], "of 3403-"),
        (["sunpath", "--year", "5000", *PLACE, "--output", "path.png"], "--year 5000"),
    ],
)  # fmt: skip
def test_a_default_delta_t_out_of_range_asks_for_delta_t(
    capsys, tmp_path, monkeypatch, argv, instant
):
    monkeypatch.chdir(tmp_path)
    status, out, err = run(capsys, *argv)
    assert (status, out) == (2, "")
    assert instant in err and "vexo.delta_t" in err and "267 to 3402" in err, err
    assert err.endswith("give --delta-t in seconds for other instants\n") or err.endswith(
        "give --delta-t in seconds\n"
    ), err
    assert os.listdir(tmp_path) == []
    status, _, err = run(capsys, *argv, "--delta-t", "0")
    assert (status, err) == (0, "")


def test_the_years_of_the_default_delta_t_are_those_the_help_gives():
    first, last = (
        np.array([f"{year:04d}-01-01", f"{year:04d}-12-31T23:59:59"], "M8[s]")
        for year in (267, 3402)
    )
    inside = earth_rotation.delta_t_for(np.concatenate([first, last]))
    assert (np.abs(inside) <= 8000).all(), inside
    before, after = np.array(["0266-01-01", "3403-12-31"], "M8[s]")
    assert (np.abs(earth_rotation.delta_t_for(np.array([before, after]))) > 8000).all()


@pytest.mark.parametrize(
    ("argv", "field", "value"),
    [
        (["--elevation", "-10", *PLACE], "elevation", -10.0),
        (["--longitude", "-105.18", "--latitude", "40"], "longitude", -105.18),
        (["--elevation", "-1e3", *PLACE], "elevation", -1000.0),
        (["--tz", "-07:00", *PLACE], "timezone", -7.0),
        (["--tz", "-3:30", "--latitude", "-33.9", "--longitude", "-70"], "timezone", -3.5),
    ],
)
def test_a_negative_value_may_follow_its_option_after_a_space(capsys, argv, field, value):
    status, out, err = run(capsys, "--json", *argv)
    assert (status, err) == (0, "")
    assert json.loads(out)["observatory"][field] == value


@pytest.mark.parametrize(
    ("text", "shown"),
    [
        ("2024-06-21", "2024-06-21 00:00:00+02:00"),
        ("2024-06-21 12:30", "2024-06-21 12:30:00+02:00"),
        ("2024-06-21T12:30:15", "2024-06-21 12:30:15+02:00"),
        # An offset fixes the instant, which the site's zone then tells.
        ("2024-06-21T12:30+05:30", "2024-06-21 09:00:00+02:00"),
        ("2024-06-21T10:30Z", "2024-06-21 12:30:00+02:00"),
        ("2024-12-21 23:30:00-0500", "2024-12-22 05:30:00+01:00"),
        # The one instant of a repeated local time that the offset names.
        ("2024-10-27T00:30Z", "2024-10-27 02:30:00+02:00"),
        ("2024-10-27T01:30Z", "2024-10-27 02:30:00+01:00"),
    ],
)
def test_datetime_takes_the_forms_that_series_start_takes(capsys, text, shown):
    site = ["--tz", "Europe/Paris", "--latitude", "48.85", "--longitude", "2.35"]
    status, out, err = run(capsys, "--json", "--datetime", text, *site)
    assert (status, err) == (0, ""), err
    observed = json.loads(out)
    hours = observed["observatory"]["timezone"]
    assert f"{observed['local_datetime']}+{hours:02.0f}:00" == shown
    status, out, err = run(
        capsys, "series", "--start", text, "--end", "2025-01-01", "--freq", "997h", *site,
        "--output", "-",
    )  # fmt: skip
    assert (status, err) == (0, ""), err
    time, apparent_zenith = out.splitlines()[1].split(",")[:2]
    assert time == shown
    assert observed["zenith"] == pytest.approx(float(apparent_zenith), abs=1e-9)


def test_a_year_before_1_is_shown_signed(capsys):
    status, out, err = run(
        capsys, "--json", "--datetime", "-1000-01-01", "--delta-t", "0", "--delta-ut1", "0", *PLACE
    )
    assert (status, err) == (0, "")
    observed = json.loads(out)
    assert observed["local_datetime"] == "-1000-01-01 00:00:00"
    assert observed["julian_day"] == 1355807.5  # 3712 Julian years after -4712-01-01 12:00


def test_the_usage_line_shows_the_options_after_the_subcommand(capsys):
    with pytest.raises(SystemExit):
        main(["--help"])
    usage = capsys.readouterr().out.split("\n\n")[0].removeprefix("usage: ")
    alone, with_command = (" ".join(line.split()) for line in usage.splitlines())
    assert alone == "vexo [-h] [--datetime TEXT] [site options] [--json]"
    names, rest = with_command.removeprefix("vexo {").split("}")
    assert {"series", "sunpath"} <= set(names.split(",")) and rest == " [options]"
    # The order shown is the order taken.
    status, out, err = run(
        capsys, "series", *PLACE, "--start", "2024-01-01", "--end", "2024-01-01 01:00",
        "--freq", "h", "--output", "-",
    )  # fmt: skip
    assert (status, err) == (0, "") and len(out.splitlines()) == 2
