"""vexo horizon: a site's skyline from an elevation model, to a CSV file; and the
--horizon option with which the other subcommands read one."""

import argparse
import sys

from vexo.cli.errors import EXIT_STATUS_RULE, BadInput
from vexo.cli.output import output_suffix, replaced_when_complete
from vexo.cli.site import range_problem

HORIZON_HELP = (
    "the site's skyline: a PVGIS horizon file (JSON or CSV), or a CSV of azimuth,elevation "
    "lines in degrees, the azimuth east of north (what vexo horizon writes)"
)


def add_horizon_option(parser, effect):
    """--horizon FILE, with what the profile does to the subcommand's results."""
    parser.add_argument("--horizon", metavar="FILE", help=f"{HORIZON_HELP}; {effect}")


def read_horizon(args):
    """The profile that --horizon names, checked, or None."""
    if args.horizon is None:
        return None
    from vexo import _profiles

    try:
        return _profiles.read_file(args.horizon)
    except OSError as error:
        raise BadInput(f"--horizon {args.horizon!r}: {error.strerror or error}") from None
    except ValueError as error:
        raise BadInput(f"--horizon: {error}") from None


def add_parser(commands):
    parser = commands.add_parser(
        "horizon",
        epilog=EXIT_STATUS_RULE,
        help="compute a site's skyline from an elevation model",
        description="Compute the skyline of a site from an elevation model: at each azimuth, "
        "the largest elevation angle of the terrain along the great circle leaving the site, "
        "out to --distance, with the Earth's curvature and terrestrial refraction "
        "(vexo.horizon.from_elevation_model). Writes azimuth,elevation lines in degrees, the "
        "azimuth east of north, which --horizon of the other subcommands reads. Needs "
        "vexo-solar[dem]. The file appears only once it is complete.",
    )
    parser.add_argument(
        "--dem",
        required=True,
        metavar="FILE",
        help="a GeoTIFF of terrain heights in metres in geographic coordinates (SRTM and "
        "Copernicus DEM tiles); its no-data cells count no terrain",
    )
    parser.add_argument(
        "--latitude", required=True, type=float, metavar="DEGREES", help="north positive"
    )
    parser.add_argument(
        "--longitude", required=True, type=float, metavar="DEGREES", help="east positive"
    )
    parser.add_argument(
        "--height-above-ground",
        type=float,
        default=0.0,
        metavar="METRES",
        help="the observer above the model's terrain, 0 or more (default 0)",
    )
    parser.add_argument(
        "--azimuths",
        type=int,
        default=360,
        metavar="N",
        help="points of the profile, at 360 / N degrees from north, 3 or more (default 360)",
    )
    parser.add_argument(
        "--distance",
        type=float,
        default=50_000.0,
        metavar="METRES",
        help="how far to search, above 0 and at most 1,000,000 (default 50000)",
    )
    parser.add_argument("--output", required=True, metavar="FILE", help="FILE.csv")


def run(args: argparse.Namespace):
    import warnings

    import numpy as np

    from vexo import horizon

    output_suffix(args.output, (".csv",), "the file must end in .csv")
    for field in ("latitude", "longitude"):
        problem = range_problem(field, getattr(args, field))
        if problem:
            raise BadInput(problem)
    if not args.height_above_ground >= 0.0:
        raise BadInput(f"--height-above-ground must be 0 or more; got {args.height_above_ground}")
    if args.azimuths < 3:
        raise BadInput(f"--azimuths must be 3 or more; got {args.azimuths}")
    if not 0.0 < args.distance <= 1.0e6:
        raise BadInput(f"--distance must lie above 0 and at most 1000000; got {args.distance}")
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            profile = horizon.from_elevation_model(
                args.dem, args.latitude, args.longitude, args.height_above_ground,
                azimuths=args.azimuths, distance=args.distance,
            )  # fmt: skip
    except ValueError as error:
        raise BadInput(f"--dem {args.dem!r}: {error}") from None
    except OSError as error:  # rasterio's refusal of a file it cannot read is one
        raise BadInput(f"--dem {args.dem!r}: {error}") from None
    # The skyline's own warnings (rays that leave the model), not the libraries'.
    for warning in caught:
        if issubclass(warning.category, UserWarning):
            print(f"vexo: {warning.message}", file=sys.stderr)
    azimuth = 360.0 * np.arange(args.azimuths) / args.azimuths
    with replaced_when_complete(args.output) as temporary:
        with open(temporary, "w", encoding="utf-8") as file:
            file.write("azimuth,elevation\n")
            for a, h in zip(azimuth, profile):
                file.write(f"{a:.6g},{h:.6f}\n")
