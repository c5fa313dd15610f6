"""The sites and instants that every timed loop of compare.py works through.

Fixed by a seed so that two runs, or two machines, time the same work. The sites
spread over both hemispheres, polar and equatorial latitudes, high and low
ground, and whole, half and quarter hour zones, so that no single argument range
(a sun that never sets, a short refraction path) flatters one implementation.
"""

from __future__ import annotations

import datetime as _dt
import random
from dataclasses import dataclass

DELTA_T = 69.0
DELTA_UT1 = 0.0
ATMOS_REFRACT = 0.5667

FIRST = _dt.datetime(2000, 1, 1)
END = _dt.datetime(2031, 1, 1)


@dataclass(frozen=True)
class Site:
    name: str
    latitude: float
    longitude: float
    elevation: float  # metres
    timezone: float  # hours east of Greenwich
    pressure: float  # mbar, annual mean
    temperature: float  # deg C, annual mean

    def observatory(self) -> dict[str, float]:
        return {
            "longitude": self.longitude,
            "latitude": self.latitude,
            "elevation": self.elevation,
            "timezone": self.timezone,
            "delta_ut1": DELTA_UT1,
            "delta_t": DELTA_T,
            "pressure": self.pressure,
            "temperature": self.temperature,
            "atmos_refract": ATMOS_REFRACT,
        }


SITES: tuple[Site, ...] = (
    Site("Golden CO", 39.742476, -105.1786, 1830.14, -7, 820, 11),
    Site("Honolulu", 21.3069, -157.8583, 5, -10, 1015, 25),
    Site("La Paz", -16.4897, -68.1193, 3640, -4, 650, 8),
    Site("Quito", -0.1807, -78.4678, 2850, -5, 730, 14),
    Site("Reykjavik", 64.1466, -21.9426, 30, 0, 1005, 5),
    Site("Longyearbyen", 78.2232, 15.6267, 10, 1, 1008, -4),
    Site("Delhi", 28.6139, 77.2090, 216, 5.5, 990, 25),
    Site("Kathmandu", 27.7172, 85.3240, 1400, 5.75, 860, 18),
    Site("Singapore", 1.3521, 103.8198, 15, 8, 1010, 27),
    Site("Adelaide", -34.9285, 138.6007, 50, 9.5, 1013, 17),
    Site("Sydney", -33.8688, 151.2093, 58, 10, 1015, 18),
    Site("McMurdo", -77.8419, 166.6863, 24, 12, 985, -18),
)


@dataclass(frozen=True)
class Instant:
    site: int  # index into SITES
    local: _dt.datetime  # naive, the site's civil wall clock
    utc: _dt.datetime  # aware, UTC

    @property
    def fields(self) -> list[int]:
        t = self.local
        return [t.year, t.month, t.day, t.hour, t.minute, t.second]

    @property
    def text(self) -> str:
        return self.local.strftime("%Y-%m-%d %H:%M:%S")

    @property
    def unixtime(self) -> int:
        return int(self.utc.timestamp())


def make(count: int, seed: int = 17102003) -> list[Instant]:
    """count instants in whole seconds from FIRST to before END, dealt to the sites
    in turn and grouped by site (each site's in time order)."""
    rng = random.Random(seed)
    span = int((END - FIRST).total_seconds())
    per_site: list[list[Instant]] = [[] for _ in SITES]
    for k in range(count):
        i = k % len(SITES)
        local = FIRST + _dt.timedelta(seconds=rng.randrange(span))
        # Civil time is UTC plus the zone, so UTC is the wall clock less it.
        utc = (local - _dt.timedelta(hours=SITES[i].timezone)).replace(tzinfo=_dt.timezone.utc)
        per_site[i].append(Instant(i, local, utc))
    out: list[Instant] = []
    for group in per_site:
        out.extend(sorted(group, key=lambda x: x.local))
    return out


def by_site(instants: list[Instant]) -> list[tuple[int, list[int]]]:
    """(site index, positions in instants) for each site that has any."""
    groups: dict[int, list[int]] = {}
    for pos, x in enumerate(instants):
        groups.setdefault(x.site, []).append(pos)
    return sorted(groups.items())


def spread(instants: list[Instant], count: int) -> list[int]:
    """Positions of count instants taken evenly through the list, so that a short
    sample still visits every site and the whole range of years."""
    n = len(instants)
    if count >= n:
        return list(range(n))
    return sorted({(k * n) // count for k in range(count)})
