"""vexo: the sun's position for an observer on Earth.

:func:`solar_position` and :func:`sun_rise_set_transit` compute many instants
and sites at once, on every core; :func:`delta_t` and :func:`delta_ut1` are the
Earth-rotation values they assume when none are given.
"""

from vexo.solar import delta_t, delta_ut1, solar_position, sun_rise_set_transit

__all__ = ["delta_t", "delta_ut1", "solar_position", "sun_rise_set_transit"]
