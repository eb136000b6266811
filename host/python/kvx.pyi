# Type stubs of the kvx module (host/python), so that editors complete its names.
import os
from types import TracebackType
from typing import Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

# A file or folder: a text or a path object (pathlib.Path).
_Path = Union[str, os.PathLike[str]]

class Error(RuntimeError): ...

class DriverError(Error):
    id: Optional[int]
    text: Optional[str]

class ScopeNotFound(Error): ...
class Cancelled(Error): ...

# An argument a call could not follow; warned with warnings.warn.
class Warning(UserWarning): ...

class Waveform:
    def __init__(
        self,
        levels: npt.ArrayLike,
        sample_interval: float,
        volts_per_level: float,
        offset: float = 0.0,
        name: str = "python",
        lower: Optional[npt.ArrayLike] = None,
        model: str = "kvx910",
    ) -> None: ...
    @staticmethod
    def from_volts(
        volts: npt.ArrayLike,
        sample_interval: float,
        volts_per_level: Optional[float] = None,
        name: str = "python",
        model: str = "kvx910",
    ) -> Waveform: ...
    @property
    def levels(self) -> npt.NDArray[np.int8]: ...
    @property
    def upper(self) -> npt.NDArray[np.int8]: ...
    @property
    def lower(self) -> npt.NDArray[np.int8]: ...
    @property
    def volts(self) -> npt.NDArray[np.float64]: ...
    @property
    def upper_volts(self) -> npt.NDArray[np.float64]: ...
    @property
    def lower_volts(self) -> npt.NDArray[np.float64]: ...
    @property
    def times(self) -> npt.NDArray[np.float64]: ...
    @property
    def sample_interval(self) -> float: ...
    @property
    def volts_per_level(self) -> float: ...
    @property
    def offset(self) -> float: ...
    @property
    def envelope(self) -> bool: ...
    name: str
    @property
    def model(self) -> str: ...
    markers: Tuple[int, int]
    def __len__(self) -> int: ...
    def save_isf(self, path: _Path, model: Optional[str] = None) -> None: ...
    def detail(self, model: Optional[str] = None) -> dict[str, str]: ...
    def measure(self) -> dict[str, float]: ...
    def to_mat(self, path: _Path) -> None: ...
    def to_hdf5(self, path: _Path) -> None: ...
    def set_clock(
        self,
        *,
        per_point: Optional[float] = None,
        per_div: Optional[float] = None,
        frequency: Optional[float] = None,
        accept_slower: bool = False,
        model: Optional[str] = None,
    ) -> float: ...

class Scope:
    def __init__(
        self,
        model: str = "kvx910",
        board: int = 0,
        address: Optional[int] = None,
        secondary: Optional[int] = None,
        bus: Optional[str] = None,
        resource: Optional[str] = None,
        search: bool = False,
        sim: Union[None, str, Sequence[str], Mapping[str, object]] = None,
        sim_state: Optional[_Path] = None,
        virtual_time: bool = False,
        retries: int = 0,
        state_dir: Optional[_Path] = None,
    ) -> None: ...
    def acquire(self, source: str, name: Optional[str] = None, replace: Optional[Waveform] = None) -> Waveform: ...
    def send(
        self,
        waveform: Waveform,
        target: str,
        markers: Optional[Tuple[int, int]] = None,
        start_at: Union[None, int, str] = None,
        allocate: Optional[int] = None,
        dont_care_fill: bool = False,
    ) -> None: ...
    def info(self) -> dict[str, object]: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def model(self) -> str: ...
    def __enter__(self) -> Scope: ...
    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

def read_isf(path: _Path, model: str = "kvx910") -> Waveform: ...
def check_clock(model: str, interval: float, silent: bool = True, accept_slower: bool = False) -> Optional[float]: ...
