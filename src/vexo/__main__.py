"""``python -m vexo``: the sun's position for one observation, from the command line."""

import sys

from vexo.cli import main

sys.exit(main())
