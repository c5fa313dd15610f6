"""The command without a subcommand: the sun's position for one observation."""

import datetime
import math

from vexo.cli.errors import BadInput
from vexo.cli.site import add_site_options, earth_rotation, resolve_site, within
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
    add_site_options(parser, reference_zone="UTC-7")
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
    """Computes the observation of the parsed options through the engine."""
    site = resolve_site(args, record=True)
    observatory = dict(site.values)
    hours = args.timezone  # checked below with the others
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
    if -18 <= observatory["timezone"] <= 18:  # else refused below with its message
        earth_rotation(observatory, fields, observatory["timezone"])
    observatory = {
        field: 0.0 if value is None else float(value) for field, value in observatory.items()
    }
    problem = record_problem(fields[0], observatory)
    if problem:
        raise BadInput(problem)
    site.check_place()

    import numpy as np

    from vexo.positions import solar_position_arrays

    instant = np.array([record_instant_us(fields, observatory["timezone"])], "datetime64[us]")
    position = solar_position_arrays(
        instant,
        observatory["latitude"],
        observatory["longitude"],
        observatory["elevation"],
        pressure=observatory["pressure"],
        temperature=observatory["temperature"],
        delta_t=observatory["delta_t"],
        delta_ut1=observatory["delta_ut1"],
        atmos_refract=observatory["atmos_refract"],
        threads=1,
    )
    # The record's zenith is the topocentric one with refraction.
    zenith = float(position["apparent_zenith"][0])
    year, month, day, hour, minute, second = fields
    return {
        "local_datetime": f"{year:04d}-{month:02d}-{day:02d} {hour:02d}:{minute:02d}:{second:02d}",
        # In the order the record's calculator has always given its fields.
        "observatory": dict(sorted(observatory.items())),
        "zenith": zenith,
        "azimuth": float(position["azimuth"][0]),
        "elevation_angle": 90.0 - zenith,
        "julian_day": record_julian_day(fields, observatory),
    }


# The messages of the observation's ranges (site.RANGES), in the order the
# algorithm checks them and in the words the command has always printed them.
RECORD_MESSAGES = (
    ("delta_t", "Delta_t Not in valid range: -8000 to 8000 seconds"),
    ("timezone", "Timezone Not in valid range: -18 to 18 hours"),
    ("longitude", "Longitude Not in valid range: -180 to 180 degrees"),
    ("latitude", "Latitude Not in valid range: -90 to 90 degrees"),
    ("elevation", "Elevation Not in valid range: -6500000 or higher meters"),
    ("pressure", "Pressure Not in valid range: 0 to 5000 millibars"),
    ("temperature", "Temperature Not in valid range: -273 to 6000 degrees Celsius"),
    ("atmos_refract", "Atmos_Refract Not in valid range: -5 to 5 degrees"),
    ("delta_ut1", "Delta_ut1 Not in valid range: -1 to 1 second (exclusive)"),
)


def record_problem(year, observatory):
    """The first value out of the algorithm's range, as the message to print, else None."""
    if not -2000 <= year <= 6000:
        return f"Year Not in valid range: -2000 to 6000, {year}"
    for field, message in RECORD_MESSAGES:
        if not within(field, observatory[field]):
            return f"{message}, {observatory[field]:f}"
    return None


def record_instant_us(fields, timezone):
    """The UTC instant of local date-time fields in microseconds since 1970, with the
    dates read as the algorithm reads them: Julian calendar dates up to 1582-10-04,
    Gregorian ones from 1582-10-15. The engine counts time in Gregorian instants."""
    year, month, day, hour, minute, second = fields
    years, months = (year - 1, month + 12) if month < 3 else (year, month)
    # The whole days of the Julian day formula, in exact integers.
    days = (1461 * (years + 4716)) // 4 + (306001 * (months + 1)) // 10000 + day - 1524
    if record_julian_day(fields, {"timezone": timezone, "delta_ut1": 0.0}) > 2299160.0:
        centuries = int(years / 100)
        days += 2 - centuries + int(centuries / 4)
    # days counts from noon of JD 0; 1970-01-01 00:00 is JD 2440587.5.
    seconds = (days - 2440588) * 86400 + (hour * 60 + minute) * 60 + second
    return seconds * 1_000_000 - round(timezone * 3_600_000_000)


def record_julian_day(fields, observatory):
    """The Julian day (UT1) of the observation, term for term as the algorithm
    computes it from the local fields, so that the command shows the same digits."""
    year, month, day, hour, minute, second = fields
    day_fraction = day + (
        hour
        - observatory["timezone"]
        + (minute + (second + observatory["delta_ut1"]) * (1.0 / 60.0)) * (1.0 / 60.0)
    ) * (1.0 / 24.0)
    if month < 3:
        month += 12
        year -= 1
    jd = math.trunc(365.25 * (year + 4716.0)) + math.trunc(30.6001 * (month + 1)) + day_fraction
    jd -= 1524.5
    if jd > 2299160.0:
        centuries = math.trunc(year / 100.0)
        jd += 2.0 - centuries + math.trunc(centuries / 4.0)
    return jd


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
