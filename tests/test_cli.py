"""The sun-position command, python -m vexo."""

import json
import subprocess
import sys

import pytest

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


def test_json_output(capsys):
    status, out, _ = run(capsys, "--json", "--longitude", "-105.1786", "--delta-t", "67")
    result = json.loads(out)
    assert status == 0
    assert round(result["zenith"], 5) == 50.11162
    assert round(result["azimuth"], 5) == 194.34024
    assert result["elevation_angle"] == pytest.approx(90 - result["zenith"])
    assert round(result["julian_day"], 6) == 2452930.312847
    assert result["local_datetime"] == "2003-10-17 12:30:30"
    assert result["observatory"]["pressure"] == 820.0


def test_options_change_the_observation(capsys):
    _, out, _ = run(capsys, "--json", "--datetime", "2021-06-21 12:00:00", "--latitude", "-33.9")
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
            "Mismatched datetime string: '2003-13-17 12:30:30'",
        ),
        (["--datetime", "noon"], "Mismatched datetime string: 'noon'"),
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
