"""The sun-position command: options for the observation, a readable or JSON result.

With no options it computes the reference observation published with the solar
position algorithm (Golden, Colorado, 2003-10-17 12:30:30 at UTC-7), so a new user
sees a real result at once.
"""

import argparse
import datetime
import json
import sys

import _vexo

REFERENCE_DATETIME = "2003-10-17 12:30:30"

# Observatory fields: default (the reference observation), unit, meaning.
OBSERVATORY_OPTIONS = {
    "longitude": (-105.1786, "degrees", "observer longitude, east positive, -180 to 180"),
    "latitude": (39.742476, "degrees", "observer latitude, north positive, -90 to 90"),
    "elevation": (1830.14, "metres", "observer elevation above sea level"),
    "timezone": (-7.0, "hours", "offset of local time from UTC, east positive, -18 to 18"),
    "delta_ut1": (0.0, "seconds", "UT1 - UTC, above -1 to below 1"),
    "delta_t": (67.0, "seconds", "TT - UT, -8000 to 8000"),
    "pressure": (820.0, "millibars", "annual mean local pressure, 0 to 5000"),
    "temperature": (11.0, "degrees Celsius", "annual mean local temperature, above -273"),
    "atmos_refract": (0.5667, "degrees", "atmospheric refraction at sunrise and sunset, -5 to 5"),
}
assert list(OBSERVATORY_OPTIONS) == _vexo.Algorithm.OBS_FIELDS


def build_parser():
    parser = argparse.ArgumentParser(
        prog="python -m vexo",
        description="Print the sun's topocentric zenith and azimuth angles and the Julian day "
        "for an observer on Earth, by the Solar Position Algorithm. Without options: the "
        f"reference observation of the algorithm ({REFERENCE_DATETIME}, UTC-7, Golden, "
        "Colorado).",
    )
    parser.add_argument(
        "--datetime",
        metavar="TEXT",
        default=REFERENCE_DATETIME,
        help='local date and time as "YYYY-MM-DD HH:MM:SS", or "now" for the current local '
        "time, whose timezone then defaults to the local zone's current offset "
        f"(default: {REFERENCE_DATETIME})",
    )
    for field, (default, unit, meaning) in OBSERVATORY_OPTIONS.items():
        parser.add_argument(
            "--" + field.replace("_", "-"),
            dest=field,
            type=float,
            metavar=unit.split()[-1].upper(),
            help=f"{meaning}, in {unit} (default: {default})",
        )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    return parser


def observe(args):
    """Sets up a calculator from the parsed options and returns its result."""
    calculator = _vexo.SPACalculator()
    observatory = {field: default for field, (default, _, _) in OBSERVATORY_OPTIONS.items()}
    if args.datetime == "now":
        now = datetime.datetime.now().replace(microsecond=0)
        offset = now.astimezone().utcoffset()
        observatory["timezone"] = offset.total_seconds() / 3600
        calculator.set_local_datetime(now)
    else:
        calculator.set_local_datetime(args.datetime)
    observatory.update(
        {field: getattr(args, field) for field in observatory if getattr(args, field) is not None}
    )
    calculator.set_observatory(observatory)
    zenith, azimuth, julian_day = calculator.calc_sun_position()
    year, month, day, hour, minute, second = calculator.get_local_datetime()
    return {
        "local_datetime": f"{year:04d}-{month:02d}-{day:02d} {hour:02d}:{minute:02d}:{second:02d}",
        "observatory": calculator.get_observatory(),
        "zenith": zenith,
        "azimuth": azimuth,
        "elevation_angle": 90.0 - zenith,
        "julian_day": julian_day,
    }


def format_text(result):
    site = result["observatory"]
    hours = site["timezone"]
    sign = "+" if hours >= 0 else "-"
    whole, minutes = divmod(round(abs(hours) * 60), 60)
    return "\n".join(
        [
            f"Sun at {result['local_datetime']} (UTC{sign}{whole:02d}:{minutes:02d}), "
            f"latitude {site['latitude']}°, longitude {site['longitude']}°, "
            f"elevation {site['elevation']} m",
            f"  zenith angle     {result['zenith']:11.6f}°",
            f"  azimuth          {result['azimuth']:11.6f}°  (eastward from north)",
            f"  elevation angle  {result['elevation_angle']:11.6f}°",
            f"  Julian day       {result['julian_day']:.6f}",
        ]
    )


def main(argv=None):
    args = build_parser().parse_args(argv)
    try:
        result = observe(args)
    except (ValueError, RuntimeError) as error:
        print(f"vexo: {error}", file=sys.stderr)
        return 2
    print(json.dumps(result) if args.json else format_text(result))
    return 0
