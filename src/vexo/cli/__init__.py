"""The vexo command: the sun's position for one observation, and subcommands that
write series and events to files and draw a sun path.

With no options it computes the reference observation published with the solar
position algorithm (Golden, Colorado, 2003-10-17 12:30:30 at UTC-7), so a new user
sees a real result at once; the subcommands take the same site in its civil zone.
As soon as one site option is given, the site is the user's: its latitude and
longitude are required, and the options left out take neutral values instead of
the reference site's, so that nobody inherits Golden's 1830 m and 820 mbar.
"""

import json
import os
import re
import sys

from vexo.cli import events, horizon, observation, series, sunpath
from vexo.cli.errors import BAD_INPUT, DONE, EXIT_STATUS_RULE, FAILED, Failed
from vexo.cli.output import INTERRUPTS, Interrupted
from vexo.cli.parser import CommandParser

# Each subcommand's module adds its parser with add_parser(commands) and runs it
# with run(args); a new subcommand is a new module and a line here.
SUBCOMMANDS = {"series": series, "sunpath": sunpath, "events": events, "horizon": horizon}


def build_parser():
    parser = CommandParser(
        prog="vexo",
        description="Print the sun's topocentric zenith and azimuth angles and the Julian day "
        "for an observer on Earth, by the Solar Position Algorithm. Without options: the "
        f"reference observation of the algorithm ({observation.REFERENCE_DATETIME}, UTC-7, "
        "Golden, Colorado). The zenith angle printed is the apparent one, with refraction "
        "(apparent_zenith in vexo.solar_position and in vexo series, where zenith is without). "
        "Each subcommand has its own --help.",
        epilog=EXIT_STATUS_RULE,
    )
    observation.add_arguments(parser)
    commands = parser.add_subparsers(
        dest="command", metavar="COMMAND", title="subcommands", parser_class=CommandParser
    )
    for subcommand in SUBCOMMANDS.values():
        subcommand.add_parser(commands)
    # A subcommand's options follow its name: argparse's own line would show the
    # observation's options before COMMAND, where they are refused.
    parser.usage = (
        "%(prog)s [-h] [--datetime TEXT] [site options] [--json]\n"
        f"       %(prog)s {{{','.join(SUBCOMMANDS)}}} [options]"
    )
    return parser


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
            result = observation.observe(args)
            print(json.dumps(result) if args.json else observation.format_text(result))
        else:
            with INTERRUPTS.installed():
                SUBCOMMANDS[args.command].run(args)
                INTERRUPTS.check()
        # A closed pipe shows here, while the error can still be handled.
        sys.stdout.flush()
    except (ValueError, RuntimeError) as error:
        print(f"vexo: {error}", file=sys.stderr)
        return BAD_INPUT
    except BrokenPipeError:
        # The reader of standard output went away (vexo series --output - | head):
        # it has all it wanted, as with any Unix filter. Python's own flush at exit
        # would fail again on the pipe; it goes to /dev/null instead.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return DONE
    except (Failed, ImportError, OSError) as error:
        print(f"vexo: {error}", file=sys.stderr)
        return FAILED
    except Interrupted as interrupted:
        return 128 + interrupted.signum
    except KeyboardInterrupt:
        return 130
    return DONE
