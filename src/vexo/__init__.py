"""vexo: the sun's position for an observer on Earth.

:func:`solar_position` computes many instants and sites at once, on every core,
with the outputs of :data:`OUTPUTS` (each name with its unit);
:func:`sun_events`, :func:`sun_rise_set_transit`, :func:`sun_crossing_times` and
:func:`sun_event` give the sun's events of local days and from any instant;
:func:`interval_solar_position` gives the sun over intervals of time (the mean
cosine of the zenith angle, the sunlit fraction and the effective angles);
:func:`delta_t` and :func:`delta_ut1` are the Earth-rotation values they assume
when none are given. :mod:`vexo.pvlib` holds drop-ins for pvlib's solar position
functions; :mod:`vexo.horizon` the site's skyline, which the functions above take
as ``horizon=``.
"""

import importlib.metadata

from vexo import horizon as horizon  # the site's skyline, a module of its own
from vexo import pvlib as pvlib  # a module of its own, kept out of `import *`
from vexo import solar as solar  # the former name of vexo.positions, kept for its importers
from vexo import tracking as tracking  # single-axis trackers, a module of their own
from vexo.events import sun_crossing_times, sun_event, sun_events, sun_rise_set_transit
from vexo.intervals import interval_solar_position
from vexo.positions import OUTPUTS, delta_t, delta_ut1, solar_position

__all__ = [
    "OUTPUTS",
    "__version__",
    "delta_t",
    "delta_ut1",
    "interval_solar_position",
    "solar_position",
    "sun_crossing_times",
    "sun_event",
    "sun_events",
    "sun_rise_set_transit",
]

# The distribution is vexo-solar: "vexo" on the package index is another project.
__version__ = importlib.metadata.version("vexo-solar")
