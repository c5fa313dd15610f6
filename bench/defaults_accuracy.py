"""The error of the default Earth rotation: vexo and pvlib against astropy.

Neither vexo nor pvlib is given ΔT or UT1-UTC: each takes its own default (vexo
its IERS table, pvlib its fixed ΔT and no UT1-UTC). The reference is astropy's
AltAz frame with the IERS-B Earth orientation data that astropy-iers-data ships
(nothing downloaded). Refraction is off on every side (pressure 0).

Usage: .venv/bin/python bench/defaults_accuracy.py [--count N] [--seed S]
Prints a Markdown table of the largest errors in zenith and in azimuth arc
(the azimuth difference times the sine of the zenith angle) for each period.
"""

import argparse
import sys

import numpy as np

# Whole periods of astropy's bundled IERS-B: its final values end a few weeks
# before the package's date, so the present-day period ends with them.
PERIODS = [("1973-2025", "1973-01-01", "2026-01-01"), ("2020-2026", "2020-01-01", None)]


def random_cases(rng, count, first, last):
    seconds = rng.integers(
        np.datetime64(first, "s").astype(np.int64), np.datetime64(last, "s").astype(np.int64), count
    )
    time = seconds.astype("datetime64[s]")
    latitude = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, count)))
    longitude = rng.uniform(-180.0, 180.0, count)
    elevation = rng.uniform(0.0, 3000.0, count)
    return time, latitude, longitude, elevation


def astropy_position(time, latitude, longitude, elevation):
    import astropy.units as u
    from astropy.coordinates import AltAz, EarthLocation, get_sun
    from astropy.time import Time

    location = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg, elevation * u.m)
    utc = Time(time, scale="utc")
    sun = get_sun(utc).transform_to(AltAz(obstime=utc, location=location))
    return 90.0 - sun.alt.to_value(u.deg), sun.az.to_value(u.deg)


def vexo_position(time, latitude, longitude, elevation):
    import vexo

    result = vexo.solar_position(time, latitude, longitude, elevation, pressure=0.0)
    return result["zenith"], result["azimuth"]


def pvlib_position(time, latitude, longitude, elevation):
    import pandas as pd
    import pvlib

    index = pd.DatetimeIndex(time).tz_localize("UTC")
    result = pvlib.solarposition.get_solarposition(
        index, latitude, longitude, altitude=elevation, pressure=0.0
    )
    return result["zenith"].to_numpy(), result["azimuth"].to_numpy()


def errors(position, reference):
    zenith, azimuth = position
    reference_zenith, reference_azimuth = reference
    zenith_error = np.abs(zenith - reference_zenith)
    azimuth_difference = (azimuth - reference_azimuth + 180.0) % 360.0 - 180.0
    arc_error = np.abs(azimuth_difference) * np.sin(np.radians(reference_zenith))
    return zenith_error.max(), arc_error.max()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=20000, help="instants per period")
    parser.add_argument("--seed", type=int, default=2026)
    options = parser.parse_args()

    from astropy.utils import iers

    iers.conf.auto_download = False
    table = iers.IERS_B.open()
    iers.earth_orientation_table.set(table)
    last_final = np.datetime64("1858-11-17", "D") + int(table["MJD"][-1].to_value("d"))

    from importlib.metadata import version

    rng = np.random.default_rng(options.seed)
    print(
        f"astropy {version('astropy')} (IERS-B to {last_final}), pvlib {version('pvlib')}, "
        f"vexo {version('vexo')}; "
        f"{options.count} random instants and sites per period, pressure 0",
        file=sys.stderr,
    )
    print(
        "| period | vexo Δzenith ° | vexo Δazimuth arc ° | pvlib Δzenith ° | pvlib Δazimuth arc ° |"
    )
    print("| --- | ---: | ---: | ---: | ---: |")
    for name, first, last in PERIODS:
        cases = random_cases(rng, options.count, first, last or str(last_final))
        reference = astropy_position(*cases)
        ours = errors(vexo_position(*cases), reference)
        theirs = errors(pvlib_position(*cases), reference)
        print(f"| {name} | {ours[0]:.5f} | {ours[1]:.5f} | {theirs[0]:.5f} | {theirs[1]:.5f} |")


if __name__ == "__main__":
    main()
