"""The command without a subcommand: the sun's position for one observation."""

import datetime

import _vexo

from vexo.cli.errors import BadInput
from vexo.cli.site import add_site_options, earth_rotation, resolve_site
from vexo.cli.times import in_zone, local_time_problem, parse_local_datetime

REFERENCE_DATETIME = "2003-10-17 12:30:30"


def add_arguments(parser):
    """The observation's options, on the command's own parser."""
    parser.add_argument(
        "--datetime",
        metavar="TEXT",
        default=REFERENCE_DATETIME,
        help='local date and time as "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD" '
        'in the site\'s zone, "T" or a space between date and time; with an offset from UTC, '
        'as in "2024-06-21T12:00+02:00" or "2024-06-21T10:00Z", that instant in the site\'s '
        'zone; or "now" for the current local time, whose timezone then defaults to the local '
        f"zone's current offset (default: {REFERENCE_DATETIME})",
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
        fields = now.replace(tzinfo=None, microsecond=0).timetuple()[:6]
    else:
        fields, offset = parse_local_datetime("--datetime", args.datetime)
        zone = site.zone
        if zone is None and -18 <= hours <= 18:
            zone = datetime.timezone(datetime.timedelta(hours=hours))
        if offset is not None and zone is not None:
            # The offset fixes the instant; the site's zone tells its local time.
            fields, zone_hours = in_zone(fields, offset, zone)
            if observatory["timezone"] is None:
                observatory["timezone"] = zone_hours
        elif observatory["timezone"] is None:
            observatory["timezone"] = zone_offset_hours(site.zone, fields)
    # The record holds the year unsigned: a year before 1 goes in as its two's
    # complement, which the calculator reads as the signed year.
    calculator.set_local_datetime([fields[0] % 2**32, *fields[1:]])
    if -18 <= observatory["timezone"] <= 18:  # else the calculator refuses it with its message
        earth_rotation(observatory, fields, observatory["timezone"])
    calculator.set_observatory(
        {field: 0.0 if value is None else value for field, value in observatory.items()}
    )
    zenith, azimuth, julian_day = calculator.calc_sun_position()
    year, month, day, hour, minute, second = fields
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
