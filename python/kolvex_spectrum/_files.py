"""Event and histogram files: ROOT through uproot, Parquet through pyarrow, npz.

Events arrive as an iterator of (x, cos_theta, weight) batches and are written
batch by batch (a TTree basket or a Parquet row group each), so memory is
bounded by one batch whatever the number of events.  How a file is written is
decided in one place, `_atomic` (docs/events-io.md): a regular file is written
under a temporary name in its folder and renamed onto it only once complete,
so a run that fails or is interrupted leaves no file that looks complete (at
most a hidden ``.kolvex-*.part``, removed unless the process is killed
outright); a symbolic link is followed and its target replaced; a FIFO or a
character device (standard output) is written straight through by the
formats that stream, and refused by the others; nothing is created under
/dev.
"""

from __future__ import annotations

import contextlib
import errno
import os
import secrets
import stat
from collections.abc import Iterable, Iterator, Mapping
from types import ModuleType
from typing import TYPE_CHECKING, Any, BinaryIO, NamedTuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kolvex_spectrum._momenta import M_E, M_MU, _check_rng, momenta

if TYPE_CHECKING:
    import boost_histogram

_Columns = dict[str, NDArray[np.float64]]

#: The suffixes of the event formats and of the histogram formats.
EVENT_FORMATS = (".root", ".parquet")
HISTOGRAM_FORMATS = (".root", ".npz")

_EVENT_COLUMNS = ("x", "cos_theta", "weight")
_MOMENTUM_COLUMNS = ("E", "px", "py", "pz")


def _require(module: str, purpose: str, extra: str) -> ModuleType:
    """The named module, or ImportError that names the package to install."""
    try:
        return __import__(module)
    except ImportError:
        raise ImportError(f"{purpose} needs {module}: pip install {module} "
                          f"(or the extra kolvex[{extra}])") from None


def _suffix(path: str | os.PathLike[str], formats: tuple[str, ...], what: str) -> str:
    suffix = os.path.splitext(os.fspath(path))[1].lower()
    if suffix not in formats:
        raise ValueError(f"{what} file {os.fspath(path)!r} must end in " + " or ".join(formats))
    return suffix


class _Target(NamedTuple):
    """Where the bytes of a file go."""

    path: str     # the regular file replaced (a link's target), or the special file
    stream: bool  # a FIFO or character device, written straight through


_KINDS = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
          (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


def _under_dev(folder: str) -> bool:
    """Whether `folder` is /dev or a folder of its file system below it (a
    file system mounted below /dev, such as /dev/shm, is not)."""
    if folder != "/dev" and not folder.startswith("/dev/"):
        return False
    try:
        return os.stat(folder).st_dev == os.stat("/dev").st_dev
    except OSError:
        return True


def _check_target(path: str | os.PathLike[str], *, streams: bool = False,
                  what: str = "this format") -> _Target:
    """Where writing `path` puts its bytes, checked before a long run and not
    only at its end.

    A symbolic link is followed: the file it names is what is replaced.  An
    existing FIFO or character device (``/dev/stdout``, a named pipe) is
    written straight through when the format `streams`, and refused
    otherwise, as are block devices and sockets.  A new or regular file needs
    an existing folder outside /dev."""
    shown = os.path.abspath(os.fspath(path))
    if os.path.isdir(shown):
        raise IsADirectoryError(errno.EISDIR, f"cannot write {shown!r}: it is a folder")
    try:
        mode = os.stat(shown).st_mode
    except FileNotFoundError:
        mode = None  # a new file, or a link to one
    except OSError as exc:
        raise type(exc)(exc.errno, f"cannot write {shown!r}: {exc.strerror}") from None
    if mode is not None and not stat.S_ISREG(mode):
        kind = next((name for test, name in _KINDS if test(mode)), "not a regular file")
        if streams and (stat.S_ISFIFO(mode) or stat.S_ISCHR(mode)):
            return _Target(shown, True)
        raise OSError(errno.EINVAL, f"cannot write {shown!r}: it is {kind}, and {what} is "
                      "written only to a regular file")
    real = os.path.realpath(shown)
    folder = os.path.dirname(real)
    if not os.path.isdir(folder):
        raise FileNotFoundError(errno.ENOENT, f"cannot write {shown!r}: no folder {folder!r}")
    if _under_dev(folder):
        raise PermissionError(errno.EACCES, f"cannot write {shown!r}: no file is created or "
                              "replaced under /dev")
    return _Target(real, False)


@contextlib.contextmanager
def _atomic(path: str | os.PathLike[str], *, streams: bool = False,
            what: str = "this format") -> Iterator[str]:
    """The path to write the bytes of `path` to, as `_check_target` decides.

    For a regular file, a temporary beside it (a short random name, so that
    any name the folder allows can be written), renamed onto it when the
    block succeeds and removed when it fails (an exception or an interrupt);
    it takes the permissions of the file it replaces, or the usual ones
    (umask).  For a FIFO or character device, the path itself: what was
    written before a failure has been read and cannot be withdrawn."""
    target = _check_target(path, streams=streams, what=what)
    if target.stream:
        yield target.path
        return
    folder = os.path.dirname(target.path)
    temporary = os.path.join(folder, f".kolvex-{secrets.token_hex(8)}.part")
    created = False
    try:
        os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
        created = True
        with contextlib.suppress(FileNotFoundError):
            os.chmod(temporary, stat.S_IMODE(os.stat(target.path).st_mode))
    except OSError as exc:
        if created:
            with contextlib.suppress(OSError):
                os.remove(temporary)
        raise type(exc)(exc.errno, f"cannot write {os.path.abspath(os.fspath(path))!r}: "
                        f"{exc.strerror}") from None
    try:
        yield temporary
        os.replace(temporary, target.path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise


def _columns(batches: Iterable[tuple[ArrayLike, ArrayLike, ArrayLike]], with_momenta: bool,
             spin: ArrayLike, rng: Any, m_e: float, m_mu: float) -> Iterator[_Columns]:
    """Each batch as a dict of float64 columns, four-momenta added if asked."""
    if with_momenta:
        _check_rng(rng)
    generator = np.random.default_rng(rng) if with_momenta else None
    for batch in batches:
        x, cos_theta, weight = (np.asarray(a, dtype=np.float64) for a in batch)
        columns = {"x": x, "cos_theta": cos_theta, "weight": weight}
        if with_momenta:
            columns.update(zip(_MOMENTUM_COLUMNS, momenta(x, cos_theta, spin=spin, rng=generator,
                                                          m_e=m_e, m_mu=m_mu)))
        yield columns


def _write_root(path: str, columns: Iterable[_Columns], names: tuple[str, ...], tree: str,
                title: str) -> None:
    uproot = _require("uproot", "writing ROOT files", "root")
    with uproot.recreate(path) as f:
        out = f.mktree(tree, {name: np.float64 for name in names}, title=title)
        for batch in columns:
            out.extend(batch)


def _write_parquet(f: BinaryIO, columns: Iterable[_Columns], names: tuple[str, ...],
                   metadata: Mapping[str, object] | None) -> None:
    _require("pyarrow", "writing Parquet files", "parquet")
    import pyarrow as pa
    import pyarrow.parquet as pq
    # Every event has every column: not nullable, so that readers (awkward's
    # ?float64) do not offer a missing value.
    schema = pa.schema([pa.field(name, pa.float64(), nullable=False) for name in names],
                       metadata={str(k): str(v) for k, v in (metadata or {}).items()})
    writer = pq.ParquetWriter(f, schema)
    try:
        for batch in columns:
            writer.write_table(pa.table(batch, schema=schema))
    except BaseException:
        # No footer: a reader of a stream sees a cut file, never a shorter
        # complete one.
        f.close()
        with contextlib.suppress(Exception):
            writer.close()
        raise
    writer.close()


def write_events(path: str | os.PathLike[str],
                 batches: Iterable[tuple[ArrayLike, ArrayLike, ArrayLike]], *,
                 momenta: bool = False, spin: ArrayLike = (0, 0, 1),
                 rng: int | np.random.SeedSequence | np.random.Generator | None = None,
                 m_e: float = M_E, m_mu: float = M_MU, tree: str = "events",
                 metadata: Mapping[str, object] | None = None) -> int:
    """Write events to a ROOT or Parquet file, batch by batch.

    Parameters
    ----------
    path : str or os.PathLike
        The file to write, replaced if it exists (through a symbolic link, its
        target): ``.root`` for a ROOT file holding a TTree (needs uproot),
        ``.parquet`` for a Parquet file (needs pyarrow), which also goes
        straight to a FIFO or character device such as ``/dev/stdout``.
    batches : iterable of (x, cos_theta, weight)
        The events, one batch of three equally long arrays at a time, as
        `Spectrum.sample_chunks` yields them; each batch is written before the
        next is drawn.
    momenta : bool, optional
        Add the columns E, px, py, pz of `kolvex_spectrum.momenta` (MeV, muon
        rest frame).
    spin, rng, m_e, m_mu : optional
        Passed to `kolvex_spectrum.momenta` when `momenta` is true; `rng` is
        made into one Generator that draws the azimuths of the batches in turn.
    tree : str, optional
        The name of the TTree in a ROOT file.
    metadata : mapping of str to str, optional
        Kept with the events: in the Parquet schema's metadata, or as the
        TTree's title (``key=value`` pairs).

    Returns
    -------
    int
        The number of events written.

    Raises
    ------
    ValueError
        An unknown suffix.
    ImportError
        uproot or pyarrow missing, named in the message.
    OSError
        The file cannot be written (no such folder, a folder under /dev, a
        FIFO or device for a ROOT file); nothing is left at `path`.

    Notes
    -----
    The columns are float64 and named x, cos_theta, weight (then E, px, py,
    pz).  The file appears at `path` only when complete.

    Examples
    --------
    >>> import os, tempfile
    >>> import pyarrow.parquet as pq
    >>> from kolvex_spectrum import Spectrum, physical_param, write_events
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     path = os.path.join(folder, "events.parquet")
    ...     write_events(path, s.sample_chunks(10**5, rng=1, chunk=10**4), momenta=True, rng=2)
    ...     pq.read_table(path).column_names
    100000
    ['x', 'cos_theta', 'weight', 'E', 'px', 'py', 'pz']
    """
    suffix = _suffix(path, EVENT_FORMATS, "an event")
    names = _EVENT_COLUMNS + (_MOMENTUM_COLUMNS if momenta else ())
    count = 0

    def counted(columns: Iterator[_Columns]) -> Iterator[_Columns]:
        nonlocal count
        for batch in columns:
            lengths = {len(a) for a in batch.values()}
            if len(lengths) != 1:
                raise ValueError("a batch's x, cos_theta and weight must be equally long")
            count += lengths.pop()
            yield batch

    columns = counted(_columns(batches, momenta, spin, rng, m_e, m_mu))
    if suffix == ".root":
        title = " ".join(f"{k}={v}" for k, v in (metadata or {}).items())
        with _atomic(path, what="a ROOT file") as temporary:
            _write_root(temporary, columns, names, tree, title)
    else:
        with _atomic(path, streams=True) as temporary, open(temporary, "wb") as f:
            _write_parquet(f, columns, names, metadata)
    return count


def write_histogram(path: str | os.PathLike[str], histogram: boost_histogram.Histogram[Any], *,
                    name: str = "spectrum") -> None:
    """Write a histogram to a ROOT file (TH1D or TH2D) or a NumPy npz file.

    Parameters
    ----------
    path : str or os.PathLike
        ``.root`` (needs uproot) or ``.npz``; replaced if it exists (through
        a symbolic link, its target).  An npz file also goes straight to a
        FIFO or character device such as ``/dev/stdout``.
    histogram : boost_histogram.Histogram
        A histogram of one or two axes with ``Weight()`` storage, as
        `Spectrum.histogram` returns.
    name : str, optional
        The histogram's name in a ROOT file.

    Raises
    ------
    ValueError
        An unknown suffix, or for an npz file a histogram that it cannot hold
        whole: other than one or two axes with edges (regular, variable or
        integer axes), or a storage of means.
    ImportError
        uproot missing for a ROOT file.
    OSError
        The file cannot be written (no such folder, a folder under /dev, a
        FIFO or device for a ROOT file); nothing is left at `path`.

    Notes
    -----
    An npz file holds ``values`` (sums of weights) and ``variances`` (sums of
    squared weights) without flow bins, ``x_edges``, and ``cos_edges`` for a
    histogram of two axes.

    Examples
    --------
    >>> import os, tempfile
    >>> import numpy as np, uproot
    >>> from kolvex_spectrum import Spectrum, physical_param, write_histogram
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> h = s.histogram(10**5, np.linspace(0.01, 1, 11), np.linspace(-1, 1, 5), rng=1)
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     write_histogram(os.path.join(folder, "h.root"), h)
    ...     with uproot.open(os.path.join(folder, "h.root")) as f:
    ...         print(f["spectrum"].classname, f["spectrum"].values().shape)
    TH2D (10, 4)
    """
    suffix = _suffix(path, HISTOGRAM_FORMATS, "a histogram")
    if suffix == ".root":
        uproot = _require("uproot", "writing ROOT files", "root")
        with _atomic(path, what="a ROOT file") as temporary:
            with uproot.recreate(temporary) as f:
                f[name] = histogram
        return
    arrays = _npz_arrays(histogram)
    with _atomic(path, streams=True) as temporary:
        # A file object: given a name, numpy.savez would append ".npz" to it.
        with open(temporary, "wb") as f:
            np.savez(f, **arrays)


def _npz_arrays(histogram: boost_histogram.Histogram[Any]) -> dict[str, Any]:
    """The arrays of an npz file, for a histogram that they hold whole: one or
    two axes with edges (regular, variable or integer) and sums of weights."""
    import boost_histogram as bh
    if histogram.ndim not in (1, 2):
        raise ValueError(f"an npz file holds a histogram of one or two axes, not "
                         f"{histogram.ndim}; write it to .root or project it")
    for k, axis in enumerate(histogram.axes):
        if not isinstance(axis, (bh.axis.Regular, bh.axis.Variable, bh.axis.Integer)):
            raise ValueError(f"an npz file holds axes with edges, and axis {k} is "
                             f"{type(axis).__name__}")
    if issubclass(histogram.storage_type, (bh.storage.Mean, bh.storage.WeightedMean)):
        raise ValueError(f"an npz file holds sums of weights, not the means of a "
                         f"{histogram.storage_type.__name__} storage")
    arrays = {"values": histogram.values(), "variances": histogram.variances(),
              "x_edges": histogram.axes[0].edges}
    if histogram.ndim == 2:
        arrays["cos_edges"] = histogram.axes[1].edges
    return arrays
