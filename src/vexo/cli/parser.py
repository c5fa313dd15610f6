"""The parser of the command and of each subcommand, which refuses an unknown option
itself, with its own usage and the closest option it takes."""

import argparse
import copy
import difflib


class CommandParser(argparse.ArgumentParser):
    """An argparse parser whose unknown options are refused where they were given.

    argparse hands a subcommand's unknown options up to the top-level parser, which
    then prints its own usage, that of the observation, for a typo in `vexo events`.
    `not_taken` maps options that other parts of the command take, but that do not
    enter this one, to the reason, so that they are refused rather than ignored.
    """

    def __init__(self, *args, not_taken=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.not_taken = dict(not_taken or {})

    def parse_known_args(self, args=None, namespace=None):
        # A first pass that requires nothing finds a misspelt option before argparse
        # would report the option it stands for as missing.
        required = [action for action in self._actions if action.required]
        for action in required:
            action.required = False
        try:
            _, unknown = super().parse_known_args(args, copy.copy(namespace))
        finally:
            for action in required:
                action.required = True
        if unknown:
            self.error(self.unknown_message(unknown))
        return super().parse_known_args(args, namespace)

    def unknown_message(self, unknown):
        options = [word for word in unknown if word.startswith("-")]
        first = options[0].split("=")[0] if options else None
        if first in self.not_taken:
            return f"{self.prog} takes no {first}: {self.not_taken[first]}"
        message = f"unrecognized arguments: {' '.join(unknown)}"
        if first is not None:
            taken = [name for action in self._actions for name in action.option_strings]
            closest = difflib.get_close_matches(first, taken, n=1, cutoff=0.6)
            if closest:
                message += f"; did you mean {closest[0]}?"
        return message
