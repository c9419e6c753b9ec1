# SPDX-License-Identifier: BSD-2-Clause
# Type stubs of the compiled module chromdn (python/signatures.cpp holds its signatures),
# whose docstrings say what each function takes and gives.
from typing import Any, Iterable, Literal, Optional, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

__version__: str

Mode = Literal["frame", "field", "top_field", "bottom_field"]
Samples = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]
Planar = Tuple[Samples, Samples, Samples]
SemiPlanar = Tuple[Samples, Samples]

def kernel_level() -> str: ...
def decimate_plane(
    plane: Samples,
    *,
    mode: Literal["frame", "field"],
    bits: Optional[int] = None,
    out: Optional[Samples] = None,
    threads: int = 1,
    cold: bool = False,
) -> Samples: ...
def uyvy_to_i420(
    frame: npt.NDArray[np.uint8],
    *,
    mode: Mode,
    width: Optional[int] = None,
    out: Optional[Planar] = None,
    threads: int = 1,
    cold: bool = False,
) -> Planar: ...
def uyvy_to_nv12(
    frame: npt.NDArray[np.uint8],
    *,
    mode: Mode,
    width: Optional[int] = None,
    out: Optional[SemiPlanar] = None,
    threads: int = 1,
    cold: bool = False,
) -> SemiPlanar: ...
def yuy2_to_i420(
    frame: Samples,
    *,
    mode: Mode,
    bits: Optional[int] = None,
    width: Optional[int] = None,
    out: Optional[Planar] = None,
    threads: int = 1,
    cold: bool = False,
) -> Planar: ...
def yuy2_to_nv12(
    frame: Samples,
    *,
    mode: Mode,
    bits: Optional[int] = None,
    width: Optional[int] = None,
    out: Optional[SemiPlanar] = None,
    threads: int = 1,
    cold: bool = False,
) -> SemiPlanar: ...
def i422_to_i420(
    y: Samples,
    u: Samples,
    v: Samples,
    *,
    mode: Mode,
    bits: Optional[int] = None,
    out: Optional[Planar] = None,
    threads: int = 1,
    cold: bool = False,
) -> Planar: ...
def i422_to_nv12(
    y: Samples,
    u: Samples,
    v: Samples,
    *,
    mode: Mode,
    bits: Optional[int] = None,
    out: Optional[SemiPlanar] = None,
    threads: int = 1,
    cold: bool = False,
) -> SemiPlanar: ...
def nv16_to_i420(
    y: Samples,
    uv: Samples,
    *,
    mode: Mode,
    bits: Optional[int] = None,
    out: Optional[Planar] = None,
    threads: int = 1,
    cold: bool = False,
) -> Planar: ...
def nv16_to_nv12(
    y: Samples,
    uv: Samples,
    *,
    mode: Mode,
    bits: Optional[int] = None,
    out: Optional[SemiPlanar] = None,
    threads: int = 1,
    cold: bool = False,
) -> SemiPlanar: ...
def v210_to_i420(
    frame: npt.NDArray[np.uint8],
    *,
    mode: Mode,
    width: int,
    out: Optional[Tuple[npt.NDArray[np.uint16], npt.NDArray[np.uint16], npt.NDArray[np.uint16]]] = None,
    threads: int = 1,
    cold: bool = False,
) -> Tuple[npt.NDArray[np.uint16], npt.NDArray[np.uint16], npt.NDArray[np.uint16]]: ...
def v210_to_nv12(
    frame: npt.NDArray[np.uint8],
    *,
    mode: Mode,
    width: int,
    out: Optional[Tuple[npt.NDArray[np.uint16], npt.NDArray[np.uint16]]] = None,
    threads: int = 1,
    cold: bool = False,
) -> Tuple[npt.NDArray[np.uint16], npt.NDArray[np.uint16]]: ...
def from_av(frame: Any, *, mode: Optional[Mode] = None, threads: int = 1, cold: bool = False) -> Any: ...

class WatchTally(TypedDict):
    verdict: Literal["looking", "combed", "not_combed"]
    pictures: int
    moving: int
    combed: int
    field_order: Optional[Literal["top", "bottom"]]

def watch_interlace(pictures: Iterable[Any], *, bits: Optional[int] = None) -> WatchTally: ...
