"""
Solar-Earth analysis algorithms
-----------------------------
"""

import datetime
from typing import ClassVar, overload

__version__: str

class Algorithm:
    OBS_FIELDS: ClassVar[list[str]]
    def __init__(self) -> None: ...
    def has_set_observatory(self) -> bool: ...
    def get_observatory(self) -> dict[str, float]: ...
    @overload
    def set_observatory(self, **kwargs: float) -> None:
        """set observatory by kwargs"""
    @overload
    def set_observatory(self, arg0: dict[str, float], /) -> None:
        """set observatory by dict"""
    def has_set_local_datetime(self) -> bool: ...
    def get_local_datetime(self) -> list[int]: ...
    @overload
    def set_local_datetime(self, arg0: list[int] | tuple[int, int, int, int, int, int], /) -> None:
        """set observatory by array"""
    @overload
    def set_local_datetime(self, arg0: str | bytes, /) -> None:
        """set observatory by formatted string"""
    @overload
    def set_local_datetime(
        self, arg0: datetime.datetime | datetime.date | datetime.time, /
    ) -> None:
        """set observatory by datetime"""
    @property
    def name(self) -> str: ...
    def calc_sun_position(self) -> list[float]: ...

class SPACalculator(Algorithm):
    def __init__(self) -> None: ...
    @property
    def name(self) -> str: ...
    def calc_sun_position(self) -> list[float]: ...
