"""The site options that the single observation and every subcommand share."""

import dataclasses
import datetime
import math
import zoneinfo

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

# The range of each field, as the algorithm takes it: low, high, and whether each
# bound is taken. The observation and the subcommands refuse by this one table.
RANGES = {
    "delta_t": (-8000.0, 8000.0, True, True),
    "timezone": (-18.0, 18.0, True, True),
    "longitude": (-180.0, 180.0, True, True),
    "latitude": (-90.0, 90.0, True, True),
    "elevation": (-6500000.0, 1e11, True, True),
    "pressure": (0.0, 5000.0, True, True),
    "temperature": (-273.0, 6000.0, False, True),
    "atmos_refract": (-5.0, 5.0, True, True),
    "delta_ut1": (-1.0, 1.0, False, False),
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
# A site of one's own needs its place: neutral values for these would put it in
# the Gulf of Guinea without a word.
REQUIRED_FIELDS = ("latitude", "longitude")
# The whole years in which vexo.delta_t stays within the algorithm's ±8000 s.
DEFAULT_DELTA_T_YEARS = (267, 3402)
DELTA_T_LIMIT = 8000.0
# The record's own example is at a fixed UTC-7; the subcommands print the times of
# days and years, which the site's clocks tell in its civil zone.
RECORD_ZONE = datetime.timezone(datetime.timedelta(hours=-7))
REFERENCE_ZONE_NAME = "America/Denver"

SITE_RULE = (
    "Site options are the options of the observatory below and --tz. With none of them the "
    "reference observation's site applies (Golden, Colorado, {zone}). With any of them, give "
    "--latitude and --longitude too; those left out take neutral values: {neutral}."
)
# The neutral values as the rule names them, for the fields a command offers.
NEUTRAL_RULE = {
    "elevation": "elevation 0",
    "timezone": "the zone of --tz (else UTC)",
    "delta_t": "delta T and UT1 - UTC from vexo.delta_t and vexo.delta_ut1 of each instant",
    "pressure": "1013.25 millibars",
    "temperature": "12 degrees Celsius",
}


def option_name(field):
    return "--" + field.replace("_", "-")


def add_site_options(parser, fields=tuple(OBSERVATORY_OPTIONS), reference_zone=None):
    """The site options of `fields` (the observatory fields that enter the command)
    and --tz; `reference_zone`: the zone of the reference site, by default its
    civil zone, as the subcommands use it."""
    zone_text = reference_zone or REFERENCE_ZONE_NAME
    neutral = ", ".join(NEUTRAL_RULE[field] for field in fields if field in NEUTRAL_RULE)
    rule = SITE_RULE.format(zone=zone_text, neutral=neutral)
    site = parser.add_argument_group("site options", rule)
    for field in fields:
        default, unit, meaning = OBSERVATORY_OPTIONS[field]
        if field == "timezone" and reference_zone is None:
            default = f"the offset of {REFERENCE_ZONE_NAME}"
        neutral = NEUTRAL_TEXT.get(field, NEUTRAL_VALUES[field])
        if field in REQUIRED_FIELDS:
            neutral = "required"
        if field == "delta_t":
            first, last = DEFAULT_DELTA_T_YEARS
            neutral += f", which holds for the years {first} to {last}: give --delta-t for others"
        site.add_argument(
            option_name(field),
            dest=field,
            type=float,
            metavar=unit.split()[-1].upper(),
            help=f"{meaning}, in {unit} (default: {default} with no site option, else {neutral})",
        )
    site.add_argument(
        "--tz",
        metavar="ZONE",
        help='time zone of the local times: an IANA name such as "Europe/Paris", "UTC", or '
        'an offset from UTC such as "UTC-07:00" or "+5:30" (default: '
        f"{zone_text} with no site option, else UTC); not together with --timezone",
    )


@dataclasses.dataclass
class Site:
    """The observation's site and atmosphere as the options give them.

    `values` holds the nine observatory fields; timezone, delta_t and delta_ut1 are
    None where they follow from the zone and the instant. `zone` is the time zone
    named by --tz (or --timezone, or the reference's), None where neither names one;
    `given`: the site options given, by their names.
    """

    values: dict
    zone: datetime.tzinfo | None
    given: list = dataclasses.field(default_factory=list)

    def check_place(self):
        """Refuses a site of the user's own without its latitude and longitude."""
        missing = [
            option_name(field)
            for field in REQUIRED_FIELDS
            if self.given and option_name(field) not in self.given
        ]
        if missing:
            raise BadInput(
                f"give {' and '.join(missing)} with {', '.join(self.given)}: any site option "
                "makes the site one of your own (with none, it is the reference site, Golden, "
                "Colorado)"
            )

    def engine_arguments(self):
        """Keyword arguments of vexo.solar_position."""
        names = ("latitude", "longitude", "elevation", "pressure", "temperature")
        names += ("delta_t", "delta_ut1", "atmos_refract")
        return {name: self.values[name] for name in names}


def number_text(value):
    """A value as a user would type it: 95, not 95.0."""
    return repr(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)


def within(field, value):
    """Whether a value lies in the field's range; NaN never does."""
    low, high, low_taken, high_taken = RANGES[field]
    above = value >= low if low_taken else value > low
    below = value <= high if high_taken else value < high
    return bool(above and below)


def range_problem(field, value):
    """The refusal of an option's value out of its range, else None."""
    if within(field, value):
        return None
    low, high, low_taken, high_taken = RANGES[field]
    low_text, high_text = number_text(low), number_text(high) if high != math.inf else None
    if high_text is None:
        bounds = f"{low_text} or more" if low_taken else f"above {low_text}"
    elif low_taken and high_taken:
        bounds = f"within {low_text} to {high_text}"
    else:
        lower = f"at least {low_text}" if low_taken else f"above {low_text}"
        upper = f"at most {high_text}" if high_taken else f"below {high_text}"
        bounds = f"{lower} and {upper}"
    return f"{option_name(field)} must be {bounds}; got {number_text(value)}"


def resolve_site(args, record=False):
    """The site from the parsed options, with the defaults for the options left out.

    `record`: the single observation, which keeps the record's fixed UTC-7 for the
    reference site, leaves a --timezone offset as a field for the calculator and
    refuses values in the calculator's words. The subcommands turn --timezone into
    the zone of their times and refuse a value out of range with its option's name.
    """
    given = {
        field: getattr(args, field)
        for field in OBSERVATORY_OPTIONS
        if getattr(args, field, None) is not None
    }
    if args.tz is not None and "timezone" in given:
        raise BadInput("give --tz or --timezone, not both")
    reference = not given and args.tz is None
    if reference:
        values = {field: default for field, (default, _, _) in OBSERVATORY_OPTIONS.items()}
    else:
        values = dict(NEUTRAL_VALUES)
    values.update(given)
    if not record:
        for field, value in given.items():
            problem = range_problem(field, value)
            if problem:
                raise BadInput(problem)
    if args.tz is not None:
        zone = parse_zone(args.tz)
    elif "timezone" in given and not record:
        zone = datetime.timezone(datetime.timedelta(hours=given["timezone"]))
    elif reference:
        zone = RECORD_ZONE if record else zoneinfo.ZoneInfo(REFERENCE_ZONE_NAME)
    elif "timezone" in given:
        zone = None
    else:
        zone = datetime.timezone.utc
    named = [option_name(field) for field in given] + ["--tz"] * (args.tz is not None)
    site = Site(values, zone, named)
    if not record:
        site.check_place()
    return site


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
