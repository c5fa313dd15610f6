"""vexo events: the sun's events of a site's local days, to a CSV or Parquet file, or
one day printed."""

import argparse
import sys

from vexo.cli.errors import EXIT_STATUS_RULE, BadInput
from vexo.cli.output import INTERRUPTS, progress_bar, table_suffix, write_table
from vexo.cli.site import add_site_options, resolve_site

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


def add_parser(commands):
    events = commands.add_parser(
        "events",
        epilog=EXIT_STATUS_RULE,
        help="write the sun's events of each local day (sunrise, sunset, noon, twilights) to "
        "a CSV or Parquet file, or print one day's",
        description="Write the sun's events of each local day from --start (inclusive) to "
        "--end (exclusive) in the zone of --tz: a date column, then the columns of "
        "vexo.sun_events (sunrise, sunset, transit, antitransit, civil, nautical and "
        "astronomical dawn and dusk as local times, empty where the event does not occur; "
        "day_length; max_elevation and min_elevation in degrees). Sunrise and sunset are the "
        "upper limb on a level horizon seen through --atmos-refract of refraction; pressure and "
        "temperature do not enter. With --date, print that day's events. The file appears only "
        "once it is complete. Bad input exits with status 2 and leaves no file.",
    )
    events.add_argument(
        "--date", metavar="DATE", help='print the events of one day, "YYYY-MM-DD" in the zone'
    )
    events.add_argument("--start", metavar="DATE", help='first day, "YYYY-MM-DD"')
    events.add_argument("--end", metavar="DATE", help="day where the range stops, excluded")
    add_site_options(events)
    events.add_argument(
        "--output",
        metavar="FILE",
        help="FILE.csv or FILE.parquet (by the suffix; Parquet needs vexo-solar[parquet]), "
        "or - for CSV on standard output",
    )
    events.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        help="show a progress bar on standard error (default: when standard error is a terminal)",
    )


def parse_day(pd, option, text):
    try:
        stamp = pd.Timestamp(text)
    except (ValueError, TypeError) as error:
        raise BadInput(f"{option} {text!r} is no date: {error}") from None
    if stamp is pd.NaT or stamp.tzinfo is not None or stamp != stamp.normalize():
        raise BadInput(f'{option} {text!r} is no date: give "YYYY-MM-DD"')
    return stamp


def local_days(pd, first, last, zone):
    """The local days from first to last (excluded) as the instants their dates name."""
    dates = pd.date_range(first, last, freq="D", inclusive="left")
    # A date whose midnight the zone skips is still that date: its day starts later.
    return dates.tz_localize(zone, ambiguous=True, nonexistent="shift_forward")


def frame_of(pd, vexo, days, site):
    arguments = site.engine_arguments()
    events = vexo.sun_events(
        days,
        arguments["latitude"],
        arguments["longitude"],
        arguments["elevation"],
        delta_t=arguments["delta_t"],
        delta_ut1=arguments["delta_ut1"],
        atmos_refract=arguments["atmos_refract"],
    )
    frame = events.reset_index(drop=True)
    frame.insert(0, "date", days.strftime("%Y-%m-%d"))
    return frame


def print_day(pd, vexo, day, site):
    frame = frame_of(pd, vexo, local_days(pd, day, day + pd.Timedelta(days=1), site.zone), site)
    row = frame.iloc[0]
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
    missing = [label for name, label in PRINTED if row[name] is pd.NaT]
    if missing:
        print(f"  none that day: {', '.join(missing)}")
    seconds = round(row["day_length"].total_seconds())
    hours, rest = divmod(seconds, 3600)
    print(f"  day length         {hours:02d}:{rest // 60:02d}:{rest % 60:02d}")
    print(f"  highest elevation  {row['max_elevation']:.4f}°")
    print(f"  lowest elevation   {row['min_elevation']:.4f}°")


def run(args):
    from vexo._extras import require

    pd = require("pandas", "series", "vexo events")
    import vexo

    site = resolve_site(args, fixed_zone=True)
    if args.date is not None:
        if args.start is not None or args.end is not None or args.output is not None:
            raise BadInput("give --date alone, or --start, --end and --output")
        print_day(pd, vexo, parse_day(pd, "--date", args.date), site)
        return
    for option in ("start", "end", "output"):
        if getattr(args, option) is None:
            raise BadInput(f"give --{option} (or --date for one day)")
    first = parse_day(pd, "--start", args.start)
    last = parse_day(pd, "--end", args.end)
    if last <= first:
        raise BadInput(f"--end {args.end!r} is not after --start {args.start!r}")
    suffix = table_suffix(args.output, "events")
    total = (last - first).days
    progress = sys.stderr.isatty() if args.progress is None else args.progress
    bar = progress_bar(progress, total, " days", "events")

    def frames():
        for offset in range(0, total, EVENTS_CHUNK):
            start = first + pd.Timedelta(days=offset)
            end = min(last, start + pd.Timedelta(days=EVENTS_CHUNK))
            frame = frame_of(pd, vexo, local_days(pd, start, end, site.zone), site)
            yield frame
            if progress:
                bar.update(len(frame))
            INTERRUPTS.check()

    with bar:
        write_table(args.output, suffix, frames(), "events")
