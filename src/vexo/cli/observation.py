"""The command without a subcommand: the sun's position for one observation."""

import datetime

import _vexo

from vexo.cli.errors import BadInput
from vexo.cli.site import add_site_options, earth_rotation, resolve_site
from vexo.cli.times import local_time_problem

REFERENCE_DATETIME = "2003-10-17 12:30:30"


def add_arguments(parser):
    """The observation's options, on the command's own parser."""
    parser.add_argument(
        "--datetime",
        metavar="TEXT",
        default=REFERENCE_DATETIME,
        help='local date and time as "YYYY-MM-DD HH:MM:SS", or "now" for the current local '
        "time, whose timezone then defaults to the local zone's current offset "
        f"(default: {REFERENCE_DATETIME})",
    )
    add_site_options(parser)
    parser.add_argument("--json", action="store_true", help="print one JSON object")


def zone_offset_hours(zone, fields):
    """The zone's offset from UTC in hours at a local date-time."""
    if isinstance(zone, datetime.timezone):  # fixed: any year, Python's or not
        return zone.utcoffset(None).total_seconds() / 3600
    try:
        local = datetime.datetime(*fields)
    except ValueError:
        raise BadInput(f"--tz {zone} needs a local date-time from the year 1 to 9999") from None
    problem = local_time_problem(zone, local)
    if problem:
        raise BadInput(
            f"--datetime '{local:%Y-%m-%d %H:%M:%S}' is no single instant in {zone}: {problem}; "
            "give the offset meant with --timezone instead of --tz"
        )
    return zone.utcoffset(local).total_seconds() / 3600


def observe(args):
    """Sets up a calculator from the parsed options and returns its result."""
    site = resolve_site(args, fixed_zone=False)
    observatory = dict(site.values)
    calculator = _vexo.SPACalculator()
    hours = args.timezone  # stays the calculator's to check
    if args.datetime == "now":
        if hours is not None and -18 <= hours <= 18:
            now = datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=hours)))
        else:
            # The clock read in the zone of --tz, else in the process's own zone
            # (which then replaces the reference's UTC-7).
            zone = site.zone if args.tz is not None else None
            now = datetime.datetime.now(zone) if zone else datetime.datetime.now().astimezone()
            if hours is None:
                observatory["timezone"] = now.utcoffset().total_seconds() / 3600
        local = now.replace(tzinfo=None, microsecond=0)
        calculator.set_local_datetime(list(local.timetuple()[:6]))
    else:
        calculator.set_local_datetime(args.datetime)
        if observatory["timezone"] is None:
            fields = calculator.get_local_datetime()
            observatory["timezone"] = zone_offset_hours(site.zone, fields)
    if -18 <= observatory["timezone"] <= 18:  # else the calculator refuses it with its message
        earth_rotation(observatory, calculator.get_local_datetime(), observatory["timezone"])
    calculator.set_observatory(
        {field: 0.0 if value is None else value for field, value in observatory.items()}
    )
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
