"""The batch solar position engine of libspa over NumPy arrays (used by vexo.solar)."""

import numpy as np
import numpy.typing as npt

def solar_position(
    time: npt.NDArray[np.int64],
    ticks_per_second: int,
    latitude: npt.NDArray[np.float64],
    longitude: npt.NDArray[np.float64],
    elevation: npt.NDArray[np.float64],
    pressure: npt.NDArray[np.float64],
    temperature: npt.NDArray[np.float64],
    delta_t: npt.NDArray[np.float64] | None,
    delta_ut1: npt.NDArray[np.float64] | None,
    atmos_refract: npt.NDArray[np.float64],
    slope: npt.NDArray[np.float64] | None,
    azm_rotation: npt.NDArray[np.float64] | None,
    solar_constant: float,
    out: dict[str, npt.NDArray[np.float64]],
    threads: int,
    earth_rotation: npt.NDArray[np.float64] | None = None,
) -> tuple[int, int]: ...
def rise_set_transit(
    year: npt.NDArray[np.int32],
    month: npt.NDArray[np.int32],
    day: npt.NDArray[np.int32],
    timezone: npt.NDArray[np.float64],
    latitude: npt.NDArray[np.float64],
    longitude: npt.NDArray[np.float64],
    delta_t: npt.NDArray[np.float64],
    atmos_refract: npt.NDArray[np.float64],
    out: npt.NDArray[np.float64],
    threads: int,
) -> tuple[int, int]: ...
def interval_geometry(
    start: npt.NDArray[np.int64],
    ticks_per_second: int,
    length: int,
    latitude: npt.NDArray[np.float64],
    longitude: npt.NDArray[np.float64],
    elevation: npt.NDArray[np.float64],
    delta_t: npt.NDArray[np.float64],
    delta_ut1: npt.NDArray[np.float64],
    out: npt.NDArray[np.float64],
    threads: int,
) -> tuple[int, int]: ...
def sun_events(
    start: npt.NDArray[np.int64],
    length: npt.NDArray[np.float64],
    latitude: npt.NDArray[np.float64],
    longitude: npt.NDArray[np.float64],
    elevation: npt.NDArray[np.float64],
    delta_t: npt.NDArray[np.float64],
    delta_ut1: npt.NDArray[np.float64],
    thresholds: list[npt.NDArray[np.float64]],
    last: bool,
    transit: bool,
    antitransit: bool,
    out: npt.NDArray[np.float64],
    threads: int,
) -> tuple[int, int]: ...
