"""PyEphem as a peer: Sun.compute for an Observer, one instant a call."""

from __future__ import annotations

import math

import instants as inst
from timing import Mode, timed


def ephem_modes(instants, positions):
    import ephem

    observers = {}
    for site, s in enumerate(inst.SITES):
        o = ephem.Observer()
        o.lat = ephem.degrees(math.radians(s.latitude))
        o.lon = ephem.degrees(math.radians(s.longitude))
        o.elevation = s.elevation
        o.pressure = s.pressure  # mbar
        o.temp = s.temperature  # deg C
        observers[site] = o
    sun = ephem.Sun()
    jobs = [
        (observers[instants[p].site], ephem.Date(instants[p].utc.replace(tzinfo=None)))
        for p in positions
    ]

    def collect():
        zen, az = [], []
        for o, d in jobs:
            o.date = d
            sun.compute(o)
            zen.append(90.0 - math.degrees(sun.alt))
            az.append(math.degrees(sun.az))
        return zen, az

    def run():
        def loop():
            for o, d in jobs:
                o.date = d
                sun.compute(o)
                sun.alt
                sun.az

        return timed(loop)

    return [
        Mode(
            "ephem",
            "Sun.compute(Observer), one instant a call",
            list(positions),
            collect,
            run,
            "own delta T and refraction model",
        )
    ]
