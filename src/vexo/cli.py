"""The vexo command: the sun's position for one observation, a series to a file, a sun path picture.

With no options it computes the reference observation published with the solar
position algorithm (Golden, Colorado, 2003-10-17 12:30:30 at UTC-7), so a new user
sees a real result at once. As soon as one site option is given, the options left
out take neutral values instead of the reference site's, so that a user who names
only a latitude and a longitude does not inherit Golden's 1830 m, UTC-7 and 820 mbar.
"""

import argparse
import contextlib
import dataclasses
import datetime
import json
import math
import os
import re
import signal
import sys
import tempfile
import zoneinfo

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
SERIES_CHUNK = 262_144

SITE_RULE = (
    "Site options are every option of the observatory (--longitude ... --atmos-refract) and "
    "--tz. With none of them the reference observation's site applies (Golden, Colorado, "
    "UTC-7). With any of them, those left out take neutral values: latitude, longitude and "
    "elevation 0, the zone of --tz (else UTC), delta T and UT1 - UTC from vexo.delta_t and "
    "vexo.delta_ut1 of each instant, 1013.25 millibars and 12 degrees Celsius."
)


class BadInput(ValueError):
    """A refused option value: the command prints it and exits with status 2."""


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


def build_parser():
    parser = argparse.ArgumentParser(
        prog="vexo",
        description="Print the sun's topocentric zenith and azimuth angles and the Julian day "
        "for an observer on Earth, by the Solar Position Algorithm. Without options: the "
        f"reference observation of the algorithm ({REFERENCE_DATETIME}, UTC-7, Golden, "
        "Colorado). The subcommands write a series of positions to a file and draw a sun "
        "path diagram. Bad input exits with status 2.",
    )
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
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", title="subcommands")

    series = commands.add_parser(
        "series",
        help="write the sun's position at regular instants to a CSV or Parquet file",
        description="Write the sun's position at the instants from --start (inclusive) to --end "
        "(exclusive) every --freq: a time column, then the columns of vexo.solar_position "
        "(apparent_zenith, zenith, apparent_elevation, elevation, azimuth in degrees east of "
        "north, equation_of_time in minutes). The series is computed and written in chunks, "
        "so that a long one never sits whole in memory. The file appears only once it is "
        "complete. Bad input exits with status 2 and leaves no file.",
    )
    series.add_argument(
        "--start",
        required=True,
        metavar="TIME",
        help='first instant, "YYYY-MM-DD[ HH:MM[:SS]]" in the zone of --tz, or with an offset '
        'such as "2024-01-01T00:00+01:00"',
    )
    series.add_argument(
        "--end", required=True, metavar="TIME", help="instant where the series stops, excluded"
    )
    series.add_argument(
        "--freq",
        required=True,
        metavar="FREQ",
        help='step as a pandas frequency: "1min", "15min", "h", "D", "MS" (month starts), ...',
    )
    add_site_options(series)
    series.add_argument(
        "--output",
        required=True,
        metavar="FILE",
        help="FILE.csv or FILE.parquet (by the suffix; Parquet needs vexo[parquet]), "
        "or - for CSV on standard output",
    )
    series.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        help="show a progress bar on standard error (default: when standard error is a terminal)",
    )
    series.add_argument(
        "--chunk-size",
        type=int,
        default=SERIES_CHUNK,
        metavar="INSTANTS",
        help=f"instants computed and written at a time (default: {SERIES_CHUNK:,}); memory "
        "grows with it, the output does not depend on it",
    )

    sunpath = commands.add_parser(
        "sunpath",
        help="draw a sun path diagram to a PNG or SVG file",
        description="Draw a sun path diagram: the sun's elevation against its azimuth through "
        "the 21st of each month, and the analemma of each whole hour of the zone's standard "
        "time through the year. Needs vexo[plot].",
    )
    add_site_options(sunpath)
    sunpath.add_argument(
        "--year",
        required=True,
        type=int,
        metavar="YEAR",
        help="calendar year, 1 to 6000; without --delta-t, {} to {}, the years of the "
        "default delta T (vexo.delta_t)".format(*DEFAULT_DELTA_T_YEARS),
    )
    sunpath.add_argument(
        "--output", required=True, metavar="FILE", help="FILE.png or FILE.svg (by the suffix)"
    )
    return parser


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


OFFSET_TEXT = re.compile(r"(?:UTC)?([+-])(\d{1,2})(?::?(\d{2}))?", re.IGNORECASE)


def parse_zone(text):
    """A tzinfo from an IANA zone name or an offset from UTC."""
    if text.upper() in ("UTC", "Z"):
        return datetime.timezone.utc
    offset = OFFSET_TEXT.fullmatch(text)
    if offset:
        sign, hours, minutes = offset.groups()
        delta = datetime.timedelta(hours=int(hours), minutes=int(minutes or 0))
        if delta > datetime.timedelta(hours=18) or int(minutes or 0) >= 60:
            raise BadInput(f"--tz offset {text!r} is no offset within 18 hours of UTC")
        return datetime.timezone(-delta if sign == "-" else delta)
    try:
        # ZoneInfo refuses absolute and non-normalised keys, so a name never
        # reaches a file outside the zone database.
        return zoneinfo.ZoneInfo(text)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):
        raise BadInput(
            f'--tz {text!r} is no time zone: give an IANA name such as "Europe/Paris", '
            'or an offset such as "UTC-07:00"'
        ) from None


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


def local_time_problem(zone, local):
    """Why a naive local datetime names no single instant in a zone, else None.

    The two folds of a time (PEP 495) differ only where the zone's offset changes:
    the earlier offset is the smaller one in a gap, the larger one in a repeat.
    """
    earlier = zone.utcoffset(local.replace(fold=0))
    later = zone.utcoffset(local.replace(fold=1))
    if earlier == later:
        return None
    if earlier < later:
        return "the clocks skip that time there"
    return "that time happens twice there, as the clocks go back"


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


# Output files -----------------------------------------------------------------


class Interrupted(BaseException):
    """SIGINT or SIGTERM during a subcommand: the command exits with 128 + the signal."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class Interrupts:
    """Records SIGINT and SIGTERM, so that a run stops on them wherever they land.

    The handler raises Interrupted at once, as Ctrl-C does, which also ends a write
    blocked on a full pipe; but an exception raised where Python ignores them (a
    weakref callback, a destructor of NumPy's, pandas' or pyarrow's) would let the
    run go on and end as a success. The record survives that: the series checks it
    between chunks, and no output takes its final name once a signal came.
    """

    SIGNALS = (signal.SIGINT, signal.SIGTERM)

    def __init__(self):
        self.signum = None
        self.deferring = False

    def handle(self, signum, frame):
        if self.signum is None:
            self.signum = signum
        if not self.deferring:
            raise Interrupted(signum)

    def check(self):
        if self.signum is not None:
            raise Interrupted(self.signum)

    @contextlib.contextmanager
    def deferred(self):
        """Holds a signal back until the block is over, then raises it."""
        self.deferring = True
        try:
            yield
        finally:
            self.deferring = False
        self.check()

    @contextlib.contextmanager
    def installed(self):
        previous = {signum: signal.getsignal(signum) for signum in self.SIGNALS}
        self.signum = None
        for signum in self.SIGNALS:
            signal.signal(signum, self.handle)
        try:
            yield self
        finally:
            for signum, handler in previous.items():
                signal.signal(signum, handler)


INTERRUPTS = Interrupts()


@contextlib.contextmanager
def replaced_when_complete(path):
    """Yields a temporary path beside `path` that becomes `path` only if the block succeeds.

    The temporary file lives in the target's directory, so that the final rename
    stays on one file system and is atomic; on any failure, an interruption
    included, it is removed and an existing file of that name is left untouched.
    """
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        raise BadInput(f"--output {path!r}: no directory {directory!r}")
    if os.path.isdir(path):
        raise BadInput(f"--output {path!r} is a directory")
    temporary = None
    try:
        # A signal between the file's creation and the name's return would leave
        # a file that nothing removes.
        with INTERRUPTS.deferred():
            descriptor, temporary = tempfile.mkstemp(
                dir=directory, prefix=f".{os.path.basename(path)}.", suffix=".partial"
            )
        # mkstemp makes the file private; the result should get the permissions
        # of any file this user creates.
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(descriptor, 0o666 & ~umask)
        os.close(descriptor)
        yield temporary
        INTERRUPTS.check()
        os.replace(temporary, path)
    except BaseException:
        if temporary is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(temporary)
        raise


def output_suffix(path, allowed, what):
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in allowed:
        raise BadInput(f"--output {path!r}: {what}")
    return suffix


class CsvWriter:
    """CSV with one format of time for the whole file, as a reader expects.

    pandas would format each chunk, and even each instant, to its own precision
    ("00:00:00" beside "00:00:00.250000"), which its own reader then refuses.
    """

    def __init__(self, stream, unit):
        self.stream = stream
        self.unit = unit
        self.header = True

    def write(self, frame):
        import numpy as np

        if frame.empty:  # a range without instants: the header alone
            frame.to_csv(self.stream, index=False, header=self.header)
            self.header = False
            return
        times = frame["time"]
        wall = times.dt.tz_localize(None).to_numpy()
        utc = times.dt.tz_convert("UTC").dt.tz_localize(None).to_numpy()
        # A chunk holds a handful of distinct offsets: format each once.
        offsets, which = np.unique((wall - utc) // np.timedelta64(1, "s"), return_inverse=True)
        suffixes = np.array([utc_offset_text(seconds) for seconds in offsets.tolist()])
        text = np.char.replace(np.datetime_as_string(wall, unit=self.unit), "T", " ")
        frame = frame.assign(time=np.char.add(text, suffixes[which.reshape(-1)]))
        frame.to_csv(self.stream, index=False, header=self.header)
        self.header = False


def utc_offset_text(seconds):
    """ "+01:00" for 3600; zones' local mean times of old keep their seconds: "+00:09:21"."""
    sign = "+" if seconds >= 0 else "-"
    minutes, second = divmod(abs(seconds), 60)
    text = f"{sign}{minutes // 60:02d}:{minutes % 60:02d}"
    return f"{text}:{second:02d}" if second else text


UNIT_NANOSECONDS = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}


def nanoseconds(stamp):
    """A Timestamp as integer nanoseconds since 1970, in a Python int: exact for any
    year, where Timestamp.value overflows outside 1677 to 2262."""
    return int(stamp.asm8.view("i8")) * UNIT_NANOSECONDS[stamp.unit]


def time_unit(pd, start, offset):
    """The coarsest datetime64 unit that shows every instant of the series exactly."""
    step = offset.nanos if isinstance(offset, pd.offsets.Tick) else 0
    fraction = math.gcd(nanoseconds(start) % 10**9, step % 10**9)
    for unit, unit_nanoseconds in UNIT_NANOSECONDS.items():
        if fraction % unit_nanoseconds == 0:
            return unit
    return "ns"


def index_unit(pd, start, end, unit):
    """The unit of the series' instants: nanoseconds, as pandas' own, where they
    hold both ends; else `unit`, the coarsest that shows every instant."""
    bounds = nanoseconds(pd.Timestamp.min), nanoseconds(pd.Timestamp.max)
    if all(bounds[0] <= nanoseconds(stamp) <= bounds[1] for stamp in (start, end)):
        return "ns"
    if unit == "ns":
        raise BadInput(
            "instants a fraction of a microsecond apart hold only the years 1677 to 2262: "
            "give --start and --freq in whole microseconds"
        )
    return unit


class ParquetWriter:
    def __init__(self, path):
        from vexo._extras import require

        self.pa = require("pyarrow", "parquet", "vexo series --output FILE.parquet")
        self.parquet = require("pyarrow.parquet", "parquet", "vexo series --output FILE.parquet")
        self.path = path
        self.writer = None

    def write(self, frame):
        table = self.pa.Table.from_pandas(frame, preserve_index=False)
        if self.writer is None:
            self.writer = self.parquet.ParquetWriter(self.path, table.schema)
        self.writer.write_table(table)

    def close(self):
        self.writer.close()


# vexo series ------------------------------------------------------------------


def parse_instant(pd, option, text, zone):
    try:
        stamp = pd.Timestamp(text)
    except (ValueError, TypeError) as error:
        raise BadInput(f"{option} {text!r} is no date-time: {error}") from None
    if stamp is pd.NaT:
        raise BadInput(f"{option} {text!r} is no date-time")
    if stamp.tzinfo is not None:
        return stamp.tz_convert(zone)
    problem = local_time_problem(zone, stamp.to_pydatetime(warn=False))
    if problem:
        raise BadInput(
            f"{option} {text!r} is no single instant in {zone}: {problem}; give the offset "
            'meant, such as "2024-10-27T02:30+01:00"'
        )
    return stamp.tz_localize(zone)


def parse_frequency(pd, text):
    try:
        offset = pd.tseries.frequencies.to_offset(text)
    except (ValueError, TypeError) as error:
        raise BadInput(f"--freq {text!r} is no pandas frequency: {error}") from None
    if offset.n <= 0:
        raise BadInput(f"--freq {text!r} does not step forward")
    return offset


def series_chunks(pd, start, end, offset, size, unit):
    """The instants from start (inclusive) to end (exclusive), `size` at a time, in `unit`.

    Fixed steps are counted from the start in whole nanoseconds, so that each chunk
    is made alone and the chunks join up exactly. Calendar offsets (month starts,
    business days) make few instants for any span: their index is made once, and
    only the positions come in chunks. Yields at least one index, empty when the
    range holds no instant.
    """
    start = start.as_unit(unit)
    if isinstance(offset, pd.offsets.Tick):
        count = series_length(pd, start, end, offset)
        for first in range(0, count, size):
            periods = min(size, count - first)
            yield pd.date_range(
                start + first * offset, periods=periods, freq=offset, unit=unit, name="time"
            )
        return
    index = pd.date_range(start, end, freq=offset, inclusive="left", unit=unit, name="time")
    for first in range(0, max(len(index), 1), size):
        yield index[first : first + size]


def series_length(pd, start, end, offset):
    """The number of instants for fixed steps; None for calendar offsets."""
    if not isinstance(offset, pd.offsets.Tick):
        return None
    return -(-(nanoseconds(end) - nanoseconds(start)) // offset.nanos)


def run_series(args):
    from vexo._extras import require

    pd = require("pandas", "series", "vexo series")
    import numpy as np

    import vexo

    if args.chunk_size < 1:
        raise BadInput(f"--chunk-size {args.chunk_size} is not a positive number of instants")
    site = resolve_site(args, fixed_zone=True)
    start = parse_instant(pd, "--start", args.start, site.zone)
    end = parse_instant(pd, "--end", args.end, site.zone)
    if end <= start:
        raise BadInput(f"--end {args.end!r} is not after --start {args.start!r}")
    offset = parse_frequency(pd, args.freq)
    unit = time_unit(pd, start, offset)
    instants_unit = index_unit(pd, start, end, unit)
    if args.output != "-":
        suffix = output_suffix(
            args.output,
            (".csv", ".parquet"),
            "the file must end in .csv or .parquet, or be - for CSV on standard output",
        )
        if suffix == ".parquet":
            ParquetWriter(os.devnull)  # an absent pyarrow fails now, before any work
    progress = sys.stderr.isatty() if args.progress is None else args.progress
    if progress:
        tqdm = require("tqdm", "series", "vexo series --progress").tqdm
        bar = tqdm(
            total=series_length(pd, start, end, offset),
            unit=" instants",
            file=sys.stderr,
        )
    else:
        bar = contextlib.nullcontext()
    engine_arguments = site.engine_arguments()

    def frames():
        for index in series_chunks(pd, start, end, offset, args.chunk_size, instants_unit):
            chunk_arguments = dict(engine_arguments)
            if engine_arguments["delta_t"] is None:
                # Computed here rather than by the engine, to name the option in a refusal.
                delta_t = vexo.delta_t(index)
                outside = ~(np.abs(delta_t) <= DELTA_T_LIMIT)
                if outside.any():
                    at = int(np.argmax(outside))
                    check_default_delta_t(delta_t[at], index[at])
                chunk_arguments["delta_t"] = delta_t
            # A DataFrame on the index, or with delta T as an array, the columns alone.
            columns = vexo.solar_position(index, **chunk_arguments)
            frame = pd.DataFrame(columns, index=index, copy=False).reset_index(names="time")
            yield frame
            if progress:
                bar.update(len(index))
            INTERRUPTS.check()

    with bar:
        if args.output == "-":
            writer = CsvWriter(sys.stdout, unit)
            for frame in frames():
                writer.write(frame)
            sys.stdout.flush()
            return
        with replaced_when_complete(args.output) as temporary:
            if suffix == ".csv":
                with open(temporary, "w", encoding="utf-8", newline="") as stream:
                    writer = CsvWriter(stream, unit)
                    for frame in frames():
                        writer.write(frame)
            else:
                writer = ParquetWriter(temporary)
                try:
                    for frame in frames():
                        writer.write(frame)
                finally:
                    if writer.writer is not None:
                        writer.close()


# vexo sunpath -----------------------------------------------------------------


def run_sunpath(args):
    from vexo import sunpath

    suffix = output_suffix(args.output, (".png", ".svg"), "the file must end in .png or .svg")
    site = resolve_site(args, fixed_zone=True)
    if not 1 <= args.year <= 6000:
        raise BadInput(f"--year {args.year} is outside 1 to 6000")
    first, last = DEFAULT_DELTA_T_YEARS
    if site.values["delta_t"] is None and not first <= args.year <= last:
        raise BadInput(
            f"--year {args.year}: the default delta T (vexo.delta_t) lies within -8000 to 8000 "
            f"seconds only for the years {first} to {last}; give --delta-t in seconds"
        )
    figure = sunpath.sun_path_figure(args.year, zone=site.zone, **site.engine_arguments())
    with replaced_when_complete(args.output) as temporary:
        figure.savefig(temporary, format=suffix[1:])


NEGATIVE_VALUE = re.compile(r"-\d")


def with_negative_values(arguments):
    """The arguments with each value that starts with a minus and a digit joined to
    its option ("--tz -07:00" as "--tz=-07:00").

    argparse takes such a token for an option unless it reads as a plain number, so
    "--tz -07:00", "--freq -1h" or "--elevation -1e3" would lose their value; no
    option of vexo starts with a digit.
    """
    joined = []
    for argument in arguments:
        previous = joined[-1] if joined else ""
        if (
            NEGATIVE_VALUE.match(argument)
            and previous.startswith("--")
            and "=" not in previous
            and previous != "--"
        ):
            joined[-1] = f"{previous}={argument}"
        else:
            joined.append(argument)
    return joined


def main(argv=None):
    parser = build_parser()
    arguments = with_negative_values(sys.argv[1:] if argv is None else list(argv))
    args = parser.parse_args(arguments)
    if args.command is not None and arguments[0] != args.command:
        # The subcommand's own options would silently take the place of these.
        parser.error(f"options go after the subcommand: vexo {args.command} [options]")
    try:
        if args.command is None:
            result = observe(args)
        else:
            with INTERRUPTS.installed():
                (run_series if args.command == "series" else run_sunpath)(args)
                INTERRUPTS.check()
            return 0
    except (ValueError, RuntimeError) as error:
        print(f"vexo: {error}", file=sys.stderr)
        return 2
    except BrokenPipeError:
        # The reader of standard output went away (vexo series --output - | head):
        # stop quietly instead of failing again while flushing at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except ImportError as error:
        print(f"vexo: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"vexo: {error}", file=sys.stderr)
        return 1
    except Interrupted as interrupted:
        return 128 + interrupted.signum
    except KeyboardInterrupt:
        return 130
    print(json.dumps(result) if args.json else format_text(result))
    return 0
