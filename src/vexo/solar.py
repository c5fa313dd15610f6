"""The former name of :mod:`vexo.positions`, kept so that imports of it keep working.

``vexo.solar`` is the module ``vexo.positions`` itself, not a copy of its names,
so that whatever is set on one (a test's patch, say) is seen through the other.
"""

import sys

from vexo import positions

sys.modules[__name__] = positions
