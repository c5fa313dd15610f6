"""vexo sunpath: a sun path diagram, to a PNG or SVG file."""

from vexo.cli.errors import EXIT_STATUS_RULE, BadInput
from vexo.cli.horizon import add_horizon_option, read_horizon
from vexo.cli.output import output_suffix, replaced_when_complete
from vexo.cli.site import DEFAULT_DELTA_T_YEARS, add_site_options, resolve_site


def add_parser(commands):
    sunpath = commands.add_parser(
        "sunpath",
        epilog=EXIT_STATUS_RULE,
        help="draw a sun path diagram to a PNG or SVG file",
        description="Draw a sun path diagram: the sun's elevation against its azimuth through "
        "the 21st of each month, and the analemma of each whole hour of the zone's standard "
        "time through the year. Needs vexo-solar[plot].",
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
    add_horizon_option(
        sunpath, "drawn filled under the sun paths, so that the hours it hides show at a glance"
    )


def run(args):
    from vexo import sunpath

    suffix = output_suffix(args.output, (".png", ".svg"), "the file must end in .png or .svg")
    site = resolve_site(args)
    horizon = read_horizon(args)
    if not 1 <= args.year <= 6000:
        raise BadInput(f"--year {args.year} is outside 1 to 6000")
    first, last = DEFAULT_DELTA_T_YEARS
    if site.values["delta_t"] is None and not first <= args.year <= last:
        raise BadInput(
            f"--year {args.year}: the default delta T (vexo.delta_t) lies within -8000 to 8000 "
            f"seconds only for the years {first} to {last}; give --delta-t in seconds"
        )
    figure = sunpath.sun_path_figure(
        args.year, zone=site.zone, horizon=horizon, **site.engine_arguments()
    )
    with replaced_when_complete(args.output) as temporary:
        figure.savefig(temporary, format=suffix[1:])
