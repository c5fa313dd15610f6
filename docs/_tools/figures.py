"""Draws the site's pictures from the package itself, so that none can drift from
the code: the sun path diagrams by the ``vexo sunpath`` command as a user runs
it, a polar year of sun events by :func:`vexo.sun_events`, and a day of a tracker by
:func:`vexo.tracking.single_axis`.

Usage: python docs/_tools/figures.py OUTPUT_FOLDER
"""

import pathlib
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import vexo  # noqa: E402

# Longyearbyen, Svalbard: polar night from late October to mid-February, midnight
# sun from mid-April to late August.
POLAR_SITE = {"latitude": 78.22, "longitude": 15.65}
POLAR_ZONE = "Europe/Oslo"


def sun_paths(folder: pathlib.Path) -> None:
    vexo_command = pathlib.Path(sys.executable).with_name("vexo")
    runs = {
        "sunpath_golden.png": [],
        "sunpath_longyearbyen.png": [
            "--latitude", str(POLAR_SITE["latitude"]),
            "--longitude", str(POLAR_SITE["longitude"]),
            "--tz", POLAR_ZONE,
        ],
    }
    for name, site in runs.items():
        command = [str(vexo_command), "sunpath", *site, "--year", "2025"]
        subprocess.run([*command, "--output", str(folder / name)], check=True)


def polar_year(folder: pathlib.Path) -> None:
    dates = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz=POLAR_ZONE)
    events = vexo.sun_events(dates, **POLAR_SITE)

    def clock_hours(column):
        local = events[column]
        hours = local.dt.hour + local.dt.minute / 60 + local.dt.second / 3600
        return hours.where(local.notna())

    figure, (clock, height) = plt.subplots(
        2, 1, figsize=(9, 6.5), sharex=True, height_ratios=(3, 2), layout="constrained"
    )
    day = pd.Series(events["max_elevation"] > -(0.26667 + 0.5667), index=dates)
    night = events["min_elevation"] > -(0.26667 + 0.5667)
    for axis in (clock, height):
        axis.fill_between(dates, 0, 1, where=~day.to_numpy(), color="0.25", alpha=0.35,
                          transform=axis.get_xaxis_transform(), label="polar night", lw=0)
        axis.fill_between(dates, 0, 1, where=night.to_numpy(), color="gold", alpha=0.35,
                          transform=axis.get_xaxis_transform(), label="midnight sun", lw=0)
    clock.plot(dates, clock_hours("sunrise"), ".", ms=2.5, color="tab:orange", label="sunrise")
    clock.plot(dates, clock_hours("sunset"), ".", ms=2.5, color="tab:purple", label="sunset")
    clock.plot(dates, clock_hours("transit"), ".", ms=2.5, color="tab:red", label="transit")
    clock.plot(dates, clock_hours("civil_dawn"), ".", ms=1.5, color="tab:blue",
               label="civil dawn and dusk")
    clock.plot(dates, clock_hours("civil_dusk"), ".", ms=1.5, color="tab:blue")
    clock.set_ylim(0, 24)
    clock.set_yticks(np.arange(0, 25, 3))
    clock.set_ylabel(f"local time ({POLAR_ZONE})")
    clock.set_title("Sun events of each local day, Longyearbyen (78.22°N 15.65°E), 2025")
    clock.legend(loc="upper center", fontsize="small", ncols=2)
    height.plot(dates, events["max_elevation"], color="tab:red", label="max_elevation")
    height.plot(dates, events["min_elevation"], color="tab:blue", label="min_elevation")
    height.axhline(-(0.26667 + 0.5667), color="k", lw=0.8, ls="--",
                   label="sunrise threshold, -0.8333°")
    height.set_ylabel("true elevation (°)")
    height.legend(loc="lower center", fontsize="small", ncols=2)
    figure.savefig(folder / "polar_year.png", dpi=110)
    plt.close(figure)


def valley_sun_path(folder: pathlib.Path) -> None:
    """The sun path of the skyline page's valley, with its skyline, by the command."""
    from vexo import horizon

    latitude = np.round(np.arange(46.2, 46.8, 0.001), 3)
    longitude = np.round(np.arange(8.6, 9.4, 0.0015), 4)
    north = (latitude[:, None] - 46.5) * 111.2
    east = (longitude - 9.0) * 76.5
    slopes = 800 * np.clip((np.abs(north) - 1.5) / 4, 0, 1)
    peak = 1000 * np.exp(-((north + 3.4) ** 2 + (east - 2.1) ** 2) / 0.5)
    model = (600 + slopes + peak, latitude, longitude)
    skyline = horizon.from_elevation_model(model, 46.5, 9.0, distance=25_000)
    profile = folder / "valley_profile.csv"
    profile.write_text(
        "azimuth,elevation\n" + "".join(f"{a},{h:.4f}\n" for a, h in enumerate(skyline))
    )
    vexo_command = pathlib.Path(sys.executable).with_name("vexo")
    site = ["--latitude", "46.5", "--longitude", "9.0", "--elevation", "600", "--tz", "Europe/Zurich"]
    subprocess.run(
        [str(vexo_command), "sunpath", *site, "--year", "2025", "--horizon", str(profile),
         "--output", str(folder / "sunpath_valley.png")],
        check=True,
    )  # fmt: skip


def tracker_day(folder: pathlib.Path) -> None:
    """A day's rotation of a tracker at Albuquerque, by vexo.tracking.single_axis: true
    tracking and backtracking, on level ground and on ground that falls 10 degrees
    to the west across the axis."""
    times = pd.date_range("2025-06-21 04:30", "2025-06-21 20:30", freq="2min", tz="America/Denver")
    site = {"latitude": 35.05, "longitude": -106.62, "elevation": 1619.0}
    hours = times.hour + times.minute / 60
    fig, ax = plt.subplots(figsize=(8, 4.2), dpi=120)
    for cross_axis_tilt, style in ((0.0, "-"), (10.0, "--")):
        ground = "level ground" if cross_axis_tilt == 0 else "ground falling 10° to the west"
        for backtrack, colour in ((False, "tab:orange"), (True, "tab:blue")):
            theta = vexo.tracking.single_axis(
                times, **site, axis_azimuth=180.0, max_angle=60.0, gcr=0.4,
                backtrack=backtrack, cross_axis_tilt=cross_axis_tilt,
            )["tracker_theta"]  # fmt: skip
            how = "backtracking" if backtrack else "true tracking"
            ax.plot(hours, theta, style, color=colour, label=f"{how}, {ground}")
    ax.set_xlabel("hour of 2025-06-21, America/Denver")
    ax.set_ylabel("tracker_theta (degrees, west positive)")
    ax.set_title("A north-south tracker at Albuquerque, ±60°, gcr 0.4")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    fig.savefig(folder / "tracker_day.png")
    plt.close(fig)


def main() -> None:
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    sun_paths(folder)
    polar_year(folder)
    valley_sun_path(folder)
    tracker_day(folder)


if __name__ == "__main__":
    main()
