"""vexo series: the sun's position at regular instants, to a CSV, Parquet or JSON file."""

import argparse
import math
import re
import sys

from vexo.cli.errors import EXIT_STATUS_RULE, BadInput
from vexo.cli.horizon import add_horizon_option, read_horizon
from vexo.cli.output import INTERRUPTS, OUTPUT_HELP, progress_bar, table_suffix, write_table
from vexo.cli.site import (
    DELTA_T_LIMIT,
    add_site_options,
    check_default_delta_t,
    option_name,
    resolve_site,
)
from vexo.cli.times import parse_frequency, parse_instant

SERIES_CHUNK = 262_144
INTERVAL_LABELS = ("right", "left", "center")
REFRACTION_OPTIONS = ("pressure", "temperature", "atmos_refract")
# How far each label lies from its interval's middle, in intervals.
INTERVAL_MIDDLE = {"right": -0.5, "left": 0.5, "center": 0.0}


def add_parser(commands):
    series = commands.add_parser(
        "series",
        epilog=EXIT_STATUS_RULE,
        help="write the sun's position at regular instants to a file",
        description="Write the sun's position at the instants from --start (inclusive) to --end "
        "(exclusive) every --freq: a time column, then the columns of vexo.solar_position "
        "(apparent_zenith, zenith, apparent_elevation, elevation, azimuth in degrees east of "
        "north, equation_of_time in minutes). The series is computed and written in chunks, "
        "so that a long one never sits whole in memory. The file appears only once it is "
        "complete. Bad input exits with status 2 and leaves no file. With --interval, each "
        "instant labels the interval of length --freq that ends at it (right), starts at it "
        "(left) or lies around it (center), and the columns are those of "
        "vexo.interval_solar_position: mean_cos_zenith, sunlit_fraction, and effective_zenith "
        "and effective_azimuth in degrees.",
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
    series.add_argument(
        "--interval",
        choices=INTERVAL_LABELS,
        metavar="LABEL",
        help="write the sun over intervals of length --freq (a fixed length, up to 366 days) "
        "instead of its position at instants: right (each instant ends its interval, as "
        "ERA5's accumulations), left (starts it) or center; the angles are the true ones, so "
        "--pressure, --temperature and --atmos-refract are refused with it",
    )
    add_site_options(series)
    series.add_argument(
        "--output",
        required=True,
        metavar="FILE",
        help=OUTPUT_HELP,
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
    add_horizon_option(
        series,
        "adds horizon_elevation, the skyline at the sun's azimuth; with --interval, the sun "
        "counts only while above the skyline",
    )
    series.add_argument(
        "--tracker",
        metavar="SETTINGS",
        help="adds the columns of a single-axis tracker (vexo.tracking.single_axis: "
        "tracker_theta, surface_tilt, surface_azimuth, aoi, degrees), or with --interval its "
        "mean_cos_aoi; SETTINGS is NAME=VALUE,... of axis_tilt, axis_azimuth (degrees east of north), "
        "max_angle, gcr, cross_axis_tilt (defaults 0, 0, 90, 2/7, 0), backtrack=yes|no (yes) "
        "and, without --interval, stow_angle (NaN at night if not given), e.g. "
        "axis_azimuth=180,gcr=0.35,max_angle=60",
    )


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


def series_chunks(pd, start, end, offset, size, unit):
    """The instants from start (inclusive) to end (exclusive), `size` at a time, in `unit`.

    Fixed steps are counted from the start in whole nanoseconds, so that each chunk
    is made alone and the chunks join up exactly. Calendar offsets (month starts,
    business days) make few instants for any span: their index is made once, and
    only the positions come in chunks. Yields at least one index, empty when the
    range holds no instant.
    """
    start = start.as_unit(unit)
    if fixed_step(pd, offset):
        count = series_length(pd, start, end, offset)
        for first in range(0, count, size):
            periods = min(size, count - first)
            yield pd.date_range(
                start + first * offset, periods=periods, freq=offset, unit=unit, name="time"
            )
        return
    try:
        index = pd.date_range(start, end, freq=offset, inclusive="left", unit=unit, name="time")
    except Exception as error:
        # pandas (through pytz) refuses a step onto a local time that the clocks
        # skip or repeat, with errors of its own types and its internals' words.
        kind = type(error).__name__
        if kind not in ("NonExistentTimeError", "AmbiguousTimeError"):
            raise
        wall = LOCAL_TIME_TEXT.search(str(error))
        problem = "the clocks skip" if kind == "NonExistentTimeError" else "happens twice"
        raise BadInput(
            f"--freq {offset.freqstr!r} steps in local time onto "
            f"{wall[0] if wall else 'a time'}, which {problem} in {start.tz}; start at "
            "another time of day, or step in hours"
        ) from None
    for first in range(0, max(len(index), 1), size):
        yield index[first : first + size]


ALGORITHM_YEARS = (-2000, 6000)


def check_algorithm_years(pd, start, end, args):
    """Refuses a series with instants outside the algorithm's years before any work,
    by its option, rather than by the engine's index of the first such instant."""
    import numpy as np

    first, last = ALGORITHM_YEARS
    low, high = (
        pd.Timestamp(np.datetime64(f"{year:05d}-01-01", "s")).tz_localize("UTC")
        for year in (first, last + 1)
    )
    for option, text, outside in (
        ("--start", args.start, not low <= start < high),
        ("--end", args.end, end > high),
    ):
        if outside:
            raise BadInput(
                f"{option} {text!r} is outside the years {first} to {last} of the algorithm (UTC)"
            )


def check_interval_length(pd, text, offset):
    """Intervals have one length: a calendar offset (month starts) has none."""
    if not isinstance(offset, pd.offsets.Tick):
        raise BadInput(
            f"--freq {text!r} has no fixed length, which --interval needs: give one such as "
            '"1h" or "15min"'
        )
    if offset.nanos > 366 * 86400 * 10**9:
        raise BadInput(f"--freq {text!r} is longer than the 366 days an interval may last")


LOCAL_TIME_TEXT = re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}")


def fixed_step(pd, offset):
    """Whether the steps are a fixed duration. pandas counts days ("D") in the
    zone's local time, as calendar offsets: 23 or 25 hours where the clocks change."""
    return isinstance(offset, pd.offsets.Tick) and not isinstance(offset, pd.offsets.Day)


def series_length(pd, start, end, offset):
    """The number of instants for fixed steps; None for calendar offsets."""
    if not fixed_step(pd, offset):
        return None
    return -(-(nanoseconds(end) - nanoseconds(start)) // offset.nanos)


def run(args):
    from vexo._extras import require

    pd = require("pandas", "series", "vexo series")
    import numpy as np

    import vexo

    if args.chunk_size < 1:
        raise BadInput(f"--chunk-size {args.chunk_size} is not a positive number of instants")
    site = resolve_site(args)
    start = parse_instant(pd, "--start", args.start, site.zone)
    end = parse_instant(pd, "--end", args.end, site.zone)
    if end <= start:
        raise BadInput(f"--end {args.end!r} is not after --start {args.start!r}")
    check_algorithm_years(pd, start, end, args)
    offset = parse_frequency(pd, args.freq)
    if args.interval is not None:
        check_interval_length(pd, args.freq, offset)
        refraction = [name for name in REFRACTION_OPTIONS if getattr(args, name) is not None]
        if refraction:
            raise BadInput(
                f"{option_name(refraction[0])} does not enter --interval: the intervals' angles "
                "are the true ones, without refraction"
            )
    unit = time_unit(pd, start, offset)
    instants_unit = index_unit(pd, start, end, unit)
    suffix = table_suffix(args.output, "series")
    progress = sys.stderr.isatty() if args.progress is None else args.progress
    bar = progress_bar(progress, series_length(pd, start, end, offset), " instants", "series")
    engine_arguments = site.engine_arguments()
    horizon = read_horizon(args)
    tracker = None if args.tracker is None else parse_tracker(args.tracker, args.interval)
    if tracker is not None and horizon is not None and args.interval is None:
        # The tracker's instants have no skyline column; its intervals count the sun above it.
        raise BadInput("--tracker with --horizon needs --interval: mean_cos_aoi counts the sun "
                       "above the skyline, the tracker's instants do not")

    def frames():
        for index in series_chunks(pd, start, end, offset, args.chunk_size, instants_unit):
            chunk_arguments = dict(engine_arguments)
            if engine_arguments["delta_t"] is None:
                # Computed here rather than by the engine, to name the option in a refusal;
                # an interval takes its middle's.
                middles = index
                if args.interval is not None:
                    middles = index + INTERVAL_MIDDLE[args.interval] * pd.Timedelta(offset)
                delta_t = vexo.delta_t(middles)
                outside = ~(np.abs(delta_t) <= DELTA_T_LIMIT)
                if outside.any():
                    at = int(np.argmax(outside))
                    check_default_delta_t(delta_t[at], index[at])
                chunk_arguments["delta_t"] = delta_t
            # A DataFrame on the index, or with delta T as an array, the columns alone.
            if args.interval is None and tracker is not None:
                columns = vexo.tracking.single_axis(
                    index,
                    **chunk_arguments,
                    **tracker,
                    outputs=[*vexo.positions.COLUMNS, *vexo.tracking.TRACKER_COLUMNS],
                )
            elif args.interval is None:
                columns = vexo.solar_position(index, **chunk_arguments, horizon=horizon)
            else:
                geometry = ("latitude", "longitude", "elevation", "delta_t", "delta_ut1")
                columns = vexo.interval_solar_position(
                    index,
                    **{name: chunk_arguments[name] for name in geometry},
                    freq=pd.Timedelta(offset),
                    label=args.interval,
                    horizon=horizon,
                    tracker=tracker,
                )
            frame = pd.DataFrame(columns, index=index, copy=False).reset_index(names="time")
            yield frame
            if progress:
                bar.update(len(index))
            INTERRUPTS.check()

    with bar:
        write_table(args.output, suffix, frames(), "series", unit)


TRACKER_NUMBERS = ("axis_tilt", "axis_azimuth", "max_angle", "gcr", "cross_axis_tilt")
TRACKER_FLAGS = {"yes": True, "true": True, "no": False, "false": False}


def parse_tracker(text, interval):
    """--tracker's NAME=VALUE,... as single_axis's keywords, or with --interval as a
    vexo.tracking.SingleAxis; BadInput naming what is wrong."""
    import vexo.tracking

    names = (*TRACKER_NUMBERS, "backtrack") + (() if interval else ("stow_angle",))
    given = {}
    for item in text.split(","):
        name, equals, value = (part.strip() for part in item.partition("="))
        if not equals or not value:
            raise BadInput(f"--tracker {text!r}: {item!r} is not NAME=VALUE")
        if name not in names:
            remedy = (
                " (the tracker's stow plays no part in --interval)" if name == "stow_angle" else ""
            )
            raise BadInput(
                f"--tracker {text!r}: unknown name {name!r}; the names are {', '.join(names)}{remedy}"
            )
        if name in given:
            raise BadInput(f"--tracker {text!r}: {name} is given more than once")
        if name == "backtrack":
            if value.lower() not in TRACKER_FLAGS:
                raise BadInput(f"--tracker {text!r}: backtrack must be yes or no, not {value!r}")
            given[name] = TRACKER_FLAGS[value.lower()]
            continue
        try:
            number = float(value)
        except ValueError:
            raise BadInput(f"--tracker {text!r}: {name} must be a number, not {value!r}") from None
        if not math.isfinite(number):
            raise BadInput(f"--tracker {text!r}: {name} must be a finite number, not {value!r}")
        given[name] = number
    stow = given.pop("stow_angle", None)
    try:
        tracker = vexo.tracking.SingleAxis(**given)
    except (TypeError, ValueError) as error:
        raise BadInput(f"--tracker {text!r}: {error}") from None
    if stow is not None and not -180.0 <= stow <= 180.0:
        raise BadInput(f"--tracker {text!r}: stow_angle out of range: -180 to 180 degrees")
    if interval:
        return tracker
    return {
        "axis_tilt": tracker.axis_tilt,
        "axis_azimuth": tracker.axis_azimuth,
        "max_angle": tracker.limits,
        "backtrack": tracker.backtrack,
        "gcr": tracker.gcr,
        "cross_axis_tilt": tracker.cross_axis_tilt,
        "stow_angle": stow,
    }
