"""How the command fails, and the exit status of each kind of failure."""

# Exit statuses, as --help and the README give them; a signal N ends it with 128 + N.
DONE = 0
FAILED = 1
BAD_INPUT = 2

EXIT_STATUS_RULE = (
    "Exit status: 0 when done, also when the reader of standard output stops reading "
    "(vexo series --output - | head); 2 for bad input: an option refused, or an --output that "
    "cannot be created; 1 when a run with valid options fails: a file that cannot be written "
    "to its end, an optional package missing; 128 + N on signal N (130 for Ctrl-C)."
)


class BadInput(ValueError):
    """A refused option value: the command prints it and exits with status 2."""


class Failed(Exception):
    """A run whose options were valid but that could not finish: exit status 1."""
