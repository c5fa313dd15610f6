"""The site options that the single observation and every subcommand share."""

import dataclasses
import datetime

from vexo.cli.errors import BadInput
from vexo.cli.times import parse_zone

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

# What a field is when some site option is given but not this one. None: the zone's
# offset for timezone, vexo.delta_t and vexo.delta_ut1 of the instant for the others.
NEUTRAL_VALUES = {
    "longitude": 0.0,
    "latitude": 0.0,
    "elevation": 0.0,
    "timezone": None,
    "delta_ut1": None,
    "delta_t": None,
    "pressure": 1013.25,
    "temperature": 12.0,
    "atmos_refract": 0.5667,
}
NEUTRAL_TEXT = {
    "timezone": "the offset of --tz, else 0",
    "delta_ut1": "vexo.delta_ut1 of the instant",
    "delta_t": "vexo.delta_t of the instant",
}
# The whole years in which vexo.delta_t stays within the algorithm's ±8000 s.
DEFAULT_DELTA_T_YEARS = (267, 3402)
DELTA_T_LIMIT = 8000.0
REFERENCE_ZONE = datetime.timezone(datetime.timedelta(hours=-7))

SITE_RULE = (
    "Site options are every option of the observatory (--longitude ... --atmos-refract) and "
    "--tz. With none of them the reference observation's site applies (Golden, Colorado, "
    "UTC-7). With any of them, those left out take neutral values: latitude, longitude and "
    "elevation 0, the zone of --tz (else UTC), delta T and UT1 - UTC from vexo.delta_t and "
    "vexo.delta_ut1 of each instant, 1013.25 millibars and 12 degrees Celsius."
)


def add_site_options(parser):
    site = parser.add_argument_group("site options", SITE_RULE)
    for field, (default, unit, meaning) in OBSERVATORY_OPTIONS.items():
        neutral = NEUTRAL_TEXT.get(field, NEUTRAL_VALUES[field])
        if field == "delta_t":
            first, last = DEFAULT_DELTA_T_YEARS
            neutral += f", which holds for the years {first} to {last}: give --delta-t for others"
        site.add_argument(
            "--" + field.replace("_", "-"),
            dest=field,
            type=float,
            metavar=unit.split()[-1].upper(),
            help=f"{meaning}, in {unit} (default: {default} with no site option, else {neutral})",
        )
    site.add_argument(
        "--tz",
        metavar="ZONE",
        help='time zone of the local times: an IANA name such as "Europe/Paris", "UTC", or '
        'an offset from UTC such as "UTC-07:00" or "+5:30" (default: UTC-7 with no site '
        "option, "
        "else UTC); not together with --timezone",
    )


@dataclasses.dataclass
class Site:
    """The observation's site and atmosphere as the options give them.

    `values` holds the nine observatory fields; timezone, delta_t and delta_ut1 are
    None where they follow from the zone and the instant. `zone` is the time zone
    named by --tz (or --timezone, or the reference's UTC-7), None where neither names one.
    """

    values: dict
    zone: datetime.tzinfo | None

    def engine_arguments(self):
        """Keyword arguments of vexo.solar_position."""
        names = ("latitude", "longitude", "elevation", "pressure", "temperature")
        names += ("delta_t", "delta_ut1", "atmos_refract")
        return {name: self.values[name] for name in names}


def resolve_site(args, fixed_zone):
    """The site from the parsed options, with the defaults for the options left out.

    `fixed_zone`: turn a --timezone offset into the zone (the subcommands, which need
    a zone for their times); otherwise it stays a field for the calculator to check.
    """
    given = {
        field: getattr(args, field)
        for field in OBSERVATORY_OPTIONS
        if getattr(args, field) is not None
    }
    if args.tz is not None and "timezone" in given:
        raise BadInput("give --tz or --timezone, not both")
    reference = not given and args.tz is None
    if reference:
        values = {field: default for field, (default, _, _) in OBSERVATORY_OPTIONS.items()}
    else:
        values = dict(NEUTRAL_VALUES)
    values.update(given)
    if args.tz is not None:
        zone = parse_zone(args.tz)
    elif "timezone" in given and fixed_zone:
        hours = given["timezone"]
        if not -18 <= hours <= 18:  # also refuses NaN
            raise BadInput(f"--timezone {hours} is outside -18 to 18 hours")
        zone = datetime.timezone(datetime.timedelta(hours=hours))
    elif reference:
        zone = REFERENCE_ZONE
    elif "timezone" in given:
        zone = None
    else:
        zone = datetime.timezone.utc
    return Site(values, zone)


def earth_rotation(values, fields, offset_hours):
    """Fills delta_t and delta_ut1 left to the package with their values at the instant.

    `fields`: the calculator's six local date-time fields; `offset_hours`: the
    zone's offset from UTC. NumPy's datetime64 holds any year the calculator does.
    """
    if values["delta_t"] is not None and values["delta_ut1"] is not None:
        return
    import numpy as np

    from vexo import earth_rotation

    year, month, day, hour, minute, second = fields
    local = np.datetime64(f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:{second:02d}")
    utc = np.array([local - np.timedelta64(round(offset_hours * 3600), "s")])
    models = (("delta_t", earth_rotation.delta_t_for), ("delta_ut1", earth_rotation.delta_ut1_for))
    for field, model in models:
        if values[field] is None:
            values[field] = float(model(utc)[0])
            if field == "delta_t":
                check_default_delta_t(values[field], f"{str(utc[0]).replace('T', ' ')} UTC")


def check_default_delta_t(seconds, instant):
    """Refuses a default delta T out of the algorithm's range, which the user never gave."""
    if not -DELTA_T_LIMIT <= seconds <= DELTA_T_LIMIT:
        first, last = DEFAULT_DELTA_T_YEARS
        raise BadInput(
            f"the default delta T of {instant}, {seconds:.2f} seconds from vexo.delta_t, is "
            f"outside -8000 to 8000 seconds: it serves the years {first} to {last}; give "
            "--delta-t in seconds for other instants"
        )
