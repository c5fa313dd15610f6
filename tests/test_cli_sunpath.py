"""vexo sunpath: the sun path diagram of a site and year, as PNG or SVG."""

import datetime
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zoneinfo

import numpy as np
import pytest

from vexo import sunpath
from vexo.cli import main

SCRIPT = os.path.join(os.path.dirname(sys.executable), "vexo")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data):
    """Width and height from the PNG header, after checking that it is one."""
    assert data[:8] == PNG_SIGNATURE, "not a PNG file"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert (length, kind) == (13, b"IHDR")
    return struct.unpack(">II", data[16:24])


@pytest.mark.parametrize(
    "site",
    [
        [],  # the reference observation: Golden, Colorado
        ["--latitude", "-33.92", "--longitude", "18.42", "--tz", "Africa/Johannesburg"],
        ["--latitude", "1.35", "--longitude", "103.82", "--tz", "Asia/Singapore"],
        # Midnight sun in June, polar night in December.
        ["--latitude", "78.22", "--longitude", "15.65", "--tz", "Arctic/Longyearbyen"],
    ],
)
def test_console_script_draws_a_png(tmp_path, site):
    done = subprocess.run(
        [SCRIPT, "sunpath", *site, "--year", "2024", "--output", "path.png"],
        cwd=tmp_path, capture_output=True, text=True, timeout=600,
    )  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    data = (tmp_path / "path.png").read_bytes()
    width, height = png_size(data)
    assert width >= 1000 and height >= 600
    assert len(data) > 50_000  # curves and labels, not an empty canvas
    assert os.listdir(tmp_path) == ["path.png"]


def test_svg_is_a_labelled_svg_document(tmp_path, capsys):
    status = main(["sunpath", "--latitude", "48.85", "--longitude", "2.35", "--tz",
                   "Europe/Paris", "--year", "2025", "--output", str(tmp_path / "paris.svg")])  # fmt: skip
    assert status == 0
    root = ElementTree.parse(tmp_path / "paris.svg").getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    # matplotlib writes text as paths and keeps the strings in comments
    text = (tmp_path / "paris.svg").read_text()
    for label in ["Sun path 2025", "48.85°N 2.35°E", "Europe/Paris", "21 Jun", "12h"]:
        assert label in text, label


def test_curves_follow_the_sun():
    zone = datetime.timezone(datetime.timedelta(hours=2))
    days, hours = sunpath.sun_path(2024, 40.0, 30.0, zone=zone)
    # Noon elevation on the solstices: 90° - latitude ± the obliquity, plus refraction.
    assert np.nanmax(days["Jun"][1]) == pytest.approx(90 - 40 + 23.44, abs=0.05)
    assert np.nanmax(days["Dec"][1]) == pytest.approx(90 - 40 - 23.44, abs=0.1)
    assert np.isnan(days["Mar"][1]).any()  # the night is left out
    # 30°E is the meridian of UTC+2: at 12h standard time the sun stands near the
    # south, off it only by the equation of time (at most about 16 minutes).
    noon_azimuth, noon_elevation = hours[12]
    assert len(noon_azimuth) == 366 and np.isfinite(noon_elevation).all()
    assert np.abs(noon_azimuth - 180).max() < 12
    morning_azimuth, _ = hours[8]
    assert np.nanmax(morning_azimuth) < 130
    assert set(hours) == set(range(5, 20))  # the hours the sun is up on some day


@pytest.mark.parametrize(
    ("argv", "message"),
    [
        (["--year", "2024", "--output", "path.pdf"], "the file must end in .png or .svg"),
        (["--year", "0", "--output", "path.png"], "--year 0 is outside 1 to 6000"),
        (["--year", "2024", "--latitude", "95", "--output", "path.png"], "latitude"),
    ],
)
def test_bad_input_exits_2_and_leaves_no_file(tmp_path, capsys, argv, message):
    argv[-1] = str(tmp_path / argv[-1])
    status = main(["sunpath", *argv])
    err = capsys.readouterr().err
    assert status == 2 and message.lower() in err.lower(), err
    assert os.listdir(tmp_path) == []


def test_without_matplotlib_the_message_names_the_extra(tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    status = main(["sunpath", "--year", "2024", "--output", str(tmp_path / "path.png")])
    assert status == 1
    assert "pip install 'vexo-solar[plot]'" in capsys.readouterr().err
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize(
    ("latitude", "zone", "sunless"),
    [
        (78.22, "Arctic/Longyearbyen", {"Jan", "Nov", "Dec"}),  # the polar night
        (0.0, "Africa/Libreville", set()),  # curves up to the zenith, in every corner
        (-33.92, "Africa/Johannesburg", set()),
        (39.74, "America/Denver", set()),
    ],
)
def test_the_legend_tells_every_day_and_covers_no_curve(latitude, zone, sunless):
    figure = sunpath.sun_path_figure(2024, latitude, 15.0, zone=zoneinfo.ZoneInfo(zone))
    figure.canvas.draw()
    axes = figure.axes[0]
    legend = axes.get_legend()
    assert [text.get_text() for text in legend.get_texts()] == [
        f"21 {month}" + (": no sun" if month in sunless else "") for month in sunpath.MONTHS
    ]
    box = legend.get_window_extent()
    for line in axes.get_lines():
        points = line.get_xydata()
        points = points[np.isfinite(points).all(axis=1)]
        inside = [box.contains(x, y) for x, y in line.get_transform().transform(points)]
        name = line.get_label() if not line.get_label().startswith("_") else "an hour"
        assert not any(inside), f"the legend covers the curve of {name}"
