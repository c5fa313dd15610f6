"""How the command fails: the error that bad input raises."""


class BadInput(ValueError):
    """A refused option value: the command prints it and exits with status 2."""
