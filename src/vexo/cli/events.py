"""vexo events: the sun's events of a site's local days, to a CSV, Parquet or JSON file, or
one day printed."""

import argparse
import sys

from vexo.cli.errors import EXIT_STATUS_RULE, BadInput
from vexo.cli.horizon import add_horizon_option, read_horizon
from vexo.cli.output import INTERRUPTS, OUTPUT_HELP, progress_bar, table_suffix, write_table
from vexo.cli.site import OBSERVATORY_OPTIONS, add_site_options, option_name, resolve_site
from vexo.cli.times import parse_date

EVENTS_CHUNK = 4096
# One day's events as printed, in the order of a day, with their labels.
PRINTED = (
    ("antitransit", "solar midnight"),
    ("astronomical_dawn", "astronomical dawn"),
    ("nautical_dawn", "nautical dawn"),
    ("civil_dawn", "civil dawn"),
    ("sunrise", "sunrise"),
    ("transit", "solar noon"),
    ("sunset", "sunset"),
    ("civil_dusk", "civil dusk"),
    ("nautical_dusk", "nautical dusk"),
    ("astronomical_dusk", "astronomical dusk"),
)
# What each kind of day but the usual one means, as printed.
DAY_KIND_TEXT = {
    "polar night": "the sun stays below the horizon all day",
    "midnight sun": "the sun stays above the horizon all day",
    "sunrise only": "the sun sets after the day has ended",
    "sunset only": "the sun rose before the day began",
}
# The local days whose events datetime64[ns] holds, with a day to spare at each
# end: the first instant it holds is 1677-09-21, the last 2262-04-11.
EVENT_YEARS = (1678, 2261)
# Fields of the site that do not enter the events: refused, not ignored.
UNUSED_FIELDS = ("pressure", "temperature")
SITE_FIELDS = tuple(field for field in OBSERVATORY_OPTIONS if field not in UNUSED_FIELDS)
NOT_TAKEN = {
    option_name(field): "the events are crossings of the sun's true elevation, and the "
    "refraction at the horizon is --atmos-refract alone"
    for field in UNUSED_FIELDS
}


def add_parser(commands):
    events = commands.add_parser(
        "events",
        not_taken=NOT_TAKEN,
        epilog=EXIT_STATUS_RULE,
        help="write the sun's events of each day, or print one day's",
        description="Write the sun's events of each local day from --start (inclusive) to "
        "--end (exclusive) in the zone of --tz: a date column, then the columns of "
        "vexo.sun_events (sunrise, sunset, transit, antitransit, civil, nautical and "
        "astronomical dawn and dusk as local times to the millisecond, empty where the event "
        "does not occur; day_length; max_elevation and min_elevation in degrees; day_kind: "
        '"sunrise and sunset", "sunrise only", "sunset only", "polar night" or "midnight '
        'sun"). '
        "Sunrise and sunset are the upper limb on a level horizon seen through --atmos-refract of "
        "refraction. A date that the zone skips (its clocks jump over the whole day) is left "
        "out, with a note on standard error. With --date, print that day's events. The "
        "file appears only once it is complete. Bad input exits with status 2 and leaves "
        f"no file. The days run from {EVENT_YEARS[0]} to {EVENT_YEARS[1]}, the years whose "
        "events nanosecond timestamps hold.",
    )
    events.add_argument(
        "--date", metavar="DATE", help='print the events of one day, "YYYY-MM-DD" in the zone'
    )
    events.add_argument("--start", metavar="DATE", help='first day, "YYYY-MM-DD"')
    events.add_argument("--end", metavar="DATE", help="day where the range stops, excluded")
    add_site_options(events, SITE_FIELDS)
    events.add_argument("--output", metavar="FILE", help=OUTPUT_HELP)
    add_horizon_option(
        events,
        "sunrise and sunset are then the day's first rise over it and last set behind it, with "
        "sunlit_time and sunlit_spans added; the twilights stay on the level horizon",
    )
    events.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        help="show a progress bar on standard error (default: when standard error is a terminal)",
    )


def parse_day(option, text, *, end=False):
    """A date option as a datetime64 of days, within the years of the events (an end,
    excluded, may be the day after the last)."""
    import numpy as np

    year, month, day = parse_date(option, text)
    first, last = EVENT_YEARS
    if not first <= year <= last and not (end and (year, month, day) == (last + 1, 1, 1)):
        raise BadInput(
            f"{option} {text!r} is outside the years {first} to {last}: vexo events covers "
            "the days whose events nanosecond timestamps hold"
        )
    return np.datetime64(f"{year:04d}-{month:02d}-{day:02d}", "D")


def local_days(pd, first, last, zone):
    """The dates from first to last (excluded) that exist in the zone, each as an
    instant of that date there (whose local day vexo.sun_events then finds), and the
    dates that the zone skips whole."""
    import numpy as np

    dates = np.arange(first, last, dtype="M8[D]")
    walls = pd.DatetimeIndex(dates.astype("M8[ns]"))
    # Noon, else the day's first or last instant where the clocks skip noon: a date
    # with none of the three is one that the clocks jump over (no zone has had two
    # gaps in one day with clock time between them).
    instants = None
    for clock in (pd.Timedelta(hours=12), pd.Timedelta(0), pd.Timedelta(days=1, microseconds=-1)):
        instant = (walls + clock).tz_localize(zone, ambiguous=True, nonexistent="NaT")
        instants = instant if instants is None else instants.where(instants.notna(), instant)
    exists = instants.notna()
    return instants[exists], dates[~exists]


def frame_of(pd, vexo, days, site, horizon=None):
    arguments = site.engine_arguments()
    events = vexo.sun_events(
        days,
        arguments["latitude"],
        arguments["longitude"],
        arguments["elevation"],
        delta_t=arguments["delta_t"],
        delta_ut1=arguments["delta_ut1"],
        atmos_refract=arguments["atmos_refract"],
        horizon=horizon,
    )
    frame = events.reset_index(drop=True)
    frame.insert(0, "date", days.tz_localize(None).normalize().date)
    return frame


def print_day(pd, vexo, text, site, horizon=None):
    day = parse_day("--date", text)
    days, skipped = local_days(pd, day, day + 1, site.zone)
    if skipped.size:
        raise BadInput(f"--date {text!r} does not exist in {site.zone}: its clocks skip that day")
    row = frame_of(pd, vexo, days, site, horizon).iloc[0]
    values = site.values
    print(
        f"Sun events of {row['date']} ({site.zone}), latitude {values['latitude']}°, "
        f"longitude {values['longitude']}°, elevation {values['elevation']} m"
    )
    shown = sorted(
        ((row[name], label) for name, label in PRINTED if row[name] is not pd.NaT),
        key=lambda item: item[0],
    )
    for stamp, label in shown:
        print(f"  {label:<18} {stamp.strftime('%H:%M:%S')}")
    kind = row["day_kind"]
    if kind in DAY_KIND_TEXT:
        print(f"  {kind}: {DAY_KIND_TEXT[kind]}")
    # The day's kind tells of its sunrise and sunset; the rest are named.
    missing = [
        label
        for name, label in PRINTED
        if row[name] is pd.NaT and not (kind in DAY_KIND_TEXT and name in ("sunrise", "sunset"))
    ]
    if missing:
        print(f"  none that day: {', '.join(missing)}")
    seconds = round(row["day_length"].total_seconds())
    hours, rest = divmod(seconds, 3600)
    print(f"  day length         {hours:02d}:{rest // 60:02d}:{rest % 60:02d}")
    if horizon is not None:
        seconds = round(row["sunlit_time"].total_seconds())
        hours, rest = divmod(seconds, 3600)
        spans = int(row["sunlit_spans"])
        print(
            f"  sunlit time        {hours:02d}:{rest // 60:02d}:{rest % 60:02d} over the skyline, "
            f"in {spans} span{'s' if spans != 1 else ''}"
        )
    print(f"  highest elevation  {row['max_elevation']:.4f}°")
    print(f"  lowest elevation   {row['min_elevation']:.4f}°")


def run(args):
    from vexo._extras import require

    pd = require("pandas", "series", "vexo events")
    import vexo

    site = resolve_site(args)
    horizon = read_horizon(args)
    if args.date is not None:
        if args.start is not None or args.end is not None or args.output is not None:
            raise BadInput("give --date alone, or --start, --end and --output")
        print_day(pd, vexo, args.date, site, horizon)
        return
    for option in ("start", "end", "output"):
        if getattr(args, option) is None:
            raise BadInput(f"give --{option} (or --date for one day)")
    first = parse_day("--start", args.start)
    last = parse_day("--end", args.end, end=True)
    if last <= first:
        raise BadInput(f"--end {args.end!r} is not after --start {args.start!r}")
    suffix = table_suffix(args.output, "events")
    total = int((last - first).astype(int))
    progress = sys.stderr.isatty() if args.progress is None else args.progress
    bar = progress_bar(progress, total, " days", "events")

    def frames():
        for offset in range(0, total, EVENTS_CHUNK):
            start = first + offset
            end = first + min(total, offset + EVENTS_CHUNK)
            days, skipped = local_days(pd, start, end, site.zone)
            for date in skipped:
                print(
                    f"vexo: {date} does not exist in {site.zone}: its clocks skip that day, "
                    "which is left out",
                    file=sys.stderr,
                )
            frame = frame_of(pd, vexo, days, site, horizon)
            yield frame
            if progress:
                bar.update(len(frame) + len(skipped))
            INTERRUPTS.check()

    with bar:
        write_table(args.output, suffix, frames(), "events", "ms")
