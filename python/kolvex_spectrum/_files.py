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

from kolvex_spectrum import _provenance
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
    """Each batch as a dict of float64 columns, four-momenta added if asked.

    The azimuths of a run's chunks (batches with a ``range`` of chunk
    indices, as `Spectrum.sample_chunks` gives) come from one stream per
    chunk, spawned from rng by the chunk's index, so that a chunk's momenta
    are the same whichever range of the run holds it; other batches draw
    from one Generator in turn."""
    if with_momenta:
        _check_rng(rng)
    indices = getattr(batches, "range", None) if with_momenta else None
    if isinstance(indices, range):
        from kolvex_spectrum._runs import root_seed
        root = root_seed(rng)
        generators: Iterator[Any] = (np.random.default_rng(np.random.SeedSequence(
            root.entropy, spawn_key=tuple(root.spawn_key) + (k,), pool_size=root.pool_size))
            for k in indices)
    else:
        one = np.random.default_rng(rng) if with_momenta else None
        generators = iter(lambda: one, object())
    for batch in batches:
        x, cos_theta, weight = (np.asarray(a, dtype=np.float64) for a in batch)
        columns = {"x": x, "cos_theta": cos_theta, "weight": weight}
        if with_momenta:
            columns.update(zip(_MOMENTUM_COLUMNS, momenta(
                x, cos_theta, spin=spin, rng=next(generators), m_e=m_e, m_mu=m_mu)))
        yield columns


def _record(source: object, metadata: Mapping[str, object] | None) -> dict[str, Any]:
    """The provenance of what is written: the source's own (a run's ``metadata``),
    then the keys given."""
    # A histogram's metadata as set (read without boost-histogram's warning
    # for one never set), or a property of the source's class (a run's).
    own = vars(source).get("metadata") if hasattr(source, "__dict__") else None
    if own is None and isinstance(getattr(type(source), "metadata", None), property):
        own = source.metadata  # type: ignore[attr-defined]
    record = dict(own) if isinstance(own, Mapping) else {}
    record.update({str(k): v for k, v in (metadata or {}).items()})
    return record


#: The compression of ROOT files unless asked otherwise: LZ4 at level 1
#: (about ten times ZLIB's speed for files about 5% larger).
ROOT_COMPRESSION = "lz4:1"
_ROOT_ALGORITHMS = {"zlib": "ZLIB", "lzma": "LZMA", "lz4": "LZ4", "zstd": "ZSTD"}
_PARQUET_CODECS = ("snappy", "gzip", "brotli", "lz4", "zstd")


def _compression_parts(text: object, names: Iterable[str]) -> tuple[str, int | None]:
    """("name", level or None) of "NAME" or "NAME:LEVEL"; ValueError otherwise."""
    if not isinstance(text, str):
        raise TypeError(f"compression must be a string such as 'lz4:1', not {type(text).__name__}")
    name, _, level = text.lower().partition(":")
    if name not in names:
        raise ValueError(f"compression {text!r}: the algorithm must be one of "
                         + ", ".join(names))
    if not level:
        return name, None
    try:
        value = int(level)
    except ValueError:
        raise ValueError(f"compression {text!r}: the level must be an integer") from None
    return name, value


def _root_compression(text: object) -> Any:
    """uproot's compression for "ALGORITHM[:LEVEL]" (or "none")."""
    uproot = _require("uproot", "writing ROOT files", "root")
    name, level = _compression_parts(text, ("none",) + tuple(_ROOT_ALGORITHMS))
    if name == "none":
        return None
    if name in ("lz4", "zstd"):
        needs = ("lz4", "xxhash") if name == "lz4" else ("zstandard",)
        for module in needs:
            _require(module, f"writing {name.upper()}-compressed ROOT files", "root")
    try:
        return getattr(uproot, _ROOT_ALGORITHMS[name])(1 if level is None else level)
    except ValueError as exc:
        raise ValueError(f"compression {text!r}: {exc}") from None


def _parquet_compression(text: object) -> tuple[str, int | None]:
    name, level = _compression_parts(text, ("none",) + _PARQUET_CODECS)
    return name, level


def _write_root(path: str, columns: Iterable[_Columns], names: tuple[str, ...], tree: str,
                record: Mapping[str, Any], compression: Any) -> None:
    uproot = _require("uproot", "writing ROOT files", "root")
    with uproot.recreate(path, compression=compression) as f:
        f[_provenance.OBJECT] = _provenance.encode(record)
        out = f.mktree(tree, {name: np.float64 for name in names},
                       title=_provenance.title(record))
        for batch in columns:
            out.extend(batch)


def _flat(value: object) -> str:
    return value if isinstance(value, str) else _provenance.encode_value(value)


def _write_parquet(f: BinaryIO, columns: Iterable[_Columns], names: tuple[str, ...],
                   record: Mapping[str, Any], compression: tuple[str, int | None]) -> None:
    _require("pyarrow", "writing Parquet files", "parquet")
    import pyarrow as pa
    import pyarrow.parquet as pq
    # The record whole, and each of its keys as text for readers that look
    # for one.
    flat = {k: _flat(v) for k, v in record.items()}
    flat[_provenance.KEY] = _provenance.encode(record)
    # Every event has every column: not nullable, so that readers (awkward's
    # ?float64) do not offer a missing value.
    schema = pa.schema([pa.field(name, pa.float64(), nullable=False) for name in names],
                       metadata=flat)
    codec, level = compression
    writer = pq.ParquetWriter(f, schema, compression=codec, compression_level=level)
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
                 metadata: Mapping[str, object] | None = None,
                 compression: str | None = None) -> int:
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
        Passed to `kolvex_spectrum.momenta` when `momenta` is true.  For the
        chunks of a run (`Spectrum.sample_chunks`) the azimuths of chunk k
        are drawn from the stream of ``SeedSequence`` rng spawned by k, so
        that they do not depend on the range of chunks written; other
        batches draw from one Generator made from `rng`, in turn.
    tree : str, optional
        The name of the TTree in a ROOT file.
    metadata : mapping of str, optional
        Kept with the events (strings, numbers, lists and mappings of them),
        after the run's provenance where `batches` is a run's chunks (its
        ``metadata``); `read_metadata` reads it back.
    compression : str, optional
        ``"ALGORITHM"`` or ``"ALGORITHM:LEVEL"``, or ``"none"``.  ROOT:
        ``lz4`` (the default, ``"lz4:1"``; needs the packages lz4 and
        xxhash), ``zlib``, ``lzma`` or ``zstd``.  Parquet: ``snappy`` (the
        default), ``gzip``, ``brotli``, ``lz4`` or ``zstd``.

    Returns
    -------
    int
        The number of events written.

    Raises
    ------
    ValueError
        An unknown suffix or compression.
    TypeError
        A metadata value that is not a string, a number, a list or a mapping.
    ImportError
        uproot or pyarrow missing (or lz4 and xxhash for an LZ4-compressed
        ROOT file), named in the message.
    OSError
        The file cannot be written (no such folder, a folder under /dev, a
        FIFO or device for a ROOT file); nothing is left at `path`.

    Notes
    -----
    The columns are float64 and named x, cos_theta, weight (then E, px, py,
    pz).  The file appears at `path` only when complete.  A ROOT file holds
    the TTree, titled with a summary of the run, and the record of
    `read_metadata` as a ``TObjString`` named ``metadata``; a Parquet file
    holds the record in its schema's metadata (the whole under the key
    ``kolvex``, and each key as text).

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
    if suffix == ".root":
        packed: Any = _root_compression(ROOT_COMPRESSION if compression is None else compression)
    else:
        packed = _parquet_compression("snappy" if compression is None else compression)
    record = _record(batches, metadata)
    record["columns"] = list(names)
    if momenta:
        record["spin"] = [float(v) for v in np.asarray(spin, dtype=np.float64).ravel()]
        record["masses"] = [float(m_e), float(m_mu)]
        if isinstance(getattr(batches, "range", None), range):
            # The azimuths' root, drawn once here (from a Generator too), and recorded.
            from kolvex_spectrum._runs import root_seed
            rng = root_seed(rng)
            record["momenta_seed"] = _provenance.seed_record(rng)
    # Refused before any event is drawn.
    _provenance.encode(record)
    count = 0

    def counted(columns: Iterator[_Columns]) -> Iterator[_Columns]:
        nonlocal count
        for batch in columns:
            lengths = {len(a) for a in batch.values()}
            if len(lengths) != 1:
                raise ValueError("a batch's x, cos_theta and weight must be equally long")
            count += lengths.pop()
            yield batch

    write_columns(path, counted(_columns(batches, momenta, spin, rng, m_e, m_mu)), names,
                  record, packed, tree)
    return count


def write_columns(path: str | os.PathLike[str], columns: Iterable[_Columns],
                  names: tuple[str, ...], record: Mapping[str, Any], packed: Any,
                  tree: str = "events") -> None:
    """Write batches of named float64 columns to the event file at path, with
    the record and the compression of `_root_compression` or
    `_parquet_compression` for its suffix."""
    if os.path.splitext(os.fspath(path))[1].lower() == ".root":
        with _atomic(path, what="a ROOT file") as temporary:
            _write_root(temporary, columns, names, tree, record, packed)
    else:
        with _atomic(path, streams=True) as temporary, open(temporary, "wb") as f:
            _write_parquet(f, columns, names, record, packed)


def write_histogram(path: str | os.PathLike[str], histogram: boost_histogram.Histogram[Any], *,
                    name: str = "spectrum", metadata: Mapping[str, object] | None = None) -> None:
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
    metadata : mapping of str, optional
        Kept with the histogram (strings, numbers, lists and mappings of
        them), after the histogram's own ``metadata`` where it is a mapping
        (`Spectrum.histogram` sets it to the run's provenance) and the axes'
        names and labels; `read_metadata` reads it back.

    Raises
    ------
    ValueError
        An unknown suffix, the name ``metadata`` (the record's), or for an
        npz file a histogram that it cannot hold whole: other than one or two
        axes with edges (regular, variable or integer axes), or a storage of
        means.
    TypeError
        A metadata value that is not a string, a number, a list or a mapping.
    ImportError
        uproot missing for a ROOT file.
    OSError
        The file cannot be written (no such folder, a folder under /dev, a
        FIFO or device for a ROOT file); nothing is left at `path`.

    Notes
    -----
    An npz file holds ``values`` (sums of weights) and ``variances`` (sums of
    squared weights) without flow bins, ``x_edges``, and ``cos_edges`` for a
    histogram of two axes, and ``metadata``, the record as a JSON string.
    A ROOT file holds the TH1D or TH2D, titled with a summary of the run,
    its ``fEntries`` the number of events drawn (where the record gives it;
    otherwise the sum of the weights), its axes titled with their labels,
    and the record as a ``TObjString`` named ``metadata``.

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
    record = _record(histogram, None)
    record["axes"] = _provenance.axes_record(histogram)
    record.update({str(k): v for k, v in (metadata or {}).items()})
    text = _provenance.encode(record)
    if suffix == ".root":
        if name == _provenance.OBJECT:
            raise ValueError(f"a histogram's name cannot be {name!r}: the record's")
        uproot = _require("uproot", "writing ROOT files", "root")
        model = _root_histogram(uproot, histogram, record)
        with _atomic(path, what="a ROOT file") as temporary:
            with uproot.recreate(temporary) as f:
                f[name] = model
                f[_provenance.OBJECT] = text
        return
    arrays = _npz_arrays(histogram)
    arrays[_provenance.OBJECT] = np.array(text)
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


def _root_histogram(uproot: Any, histogram: Any, record: Mapping[str, Any]) -> Any:
    """uproot's TH1D or TH2D of the histogram, titled with the run and with
    fEntries the events drawn (uproot's own: the sum of the weights)."""
    model = uproot.writing.identify.to_writable(histogram)
    members: dict[str, object] = {"fTitle": _provenance.title(record)}
    events = record.get("events")
    if isinstance(events, int) and not isinstance(events, bool):
        members["fEntries"] = float(events)
    _set_members(model, members)
    return model


def _set_members(model: Any, members: Mapping[str, object]) -> None:
    """Set each member on whichever base class of the model holds it."""
    own = getattr(model, "_members", {})
    for key, value in members.items():
        if key in own:
            own[key] = value
    for base in getattr(model, "_bases", ()):
        _set_members(base, members)


def read_metadata(path: str | os.PathLike[str]) -> dict[str, Any]:
    """The provenance recorded in a file that kolvex wrote.

    Parameters
    ----------
    path : str or os.PathLike
        An event file (``.root``, ``.parquet``) or a histogram file
        (``.root``, ``.npz``).

    Returns
    -------
    dict
        ``kind`` ("events" or "histogram"); the run: ``version`` (of
        kolvex), ``terms``, ``param`` (the 11 numbers), ``aldp``,
        ``precision``, ``polarization``, ``charge``, ``seed`` and
        ``spawn_key`` (the root SeedSequence's entropy and spawn key),
        ``n``, ``chunk``; what the file holds: ``chunks`` (a list of
        half-open ranges ``[first, stop]`` of chunk indices) and ``events``
        (their number); ``axes`` (name and label of each, histograms) or
        ``columns`` (events; with four-momenta also ``spin``, ``masses``
        and, for a run's chunks, ``momenta_seed``, the azimuths' root);
        ``merged`` (the number of files merged into it) and ``partial``
        (true when some chunks of the run are missing) after a `merge`;
        and the keys of the ``metadata=`` given when it was written.  Files
        written from batches that are not a kolvex run hold
        only what was given.

    Raises
    ------
    ValueError
        An unknown suffix, or a file without kolvex's record.
    OSError
        The file cannot be read.

    Examples
    --------
    >>> import os, tempfile
    >>> import numpy as np
    >>> from kolvex_spectrum import Spectrum, physical_param, read_metadata, write_histogram
    >>> s = Spectrum(physical_param(), ["ffm0", "ffm1"])
    >>> h = s.histogram(10**5, np.linspace(0.01, 1, 11), rng=7, chunk=10**4, chunks=range(2, 5))
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     write_histogram(os.path.join(folder, "h.npz"), h)
    ...     record = read_metadata(os.path.join(folder, "h.npz"))
    >>> record["seed"], record["n"], record["chunk"], record["chunks"], record["events"]
    (7, 100000, 10000, [[2, 5]], 30000)
    """
    path = os.fspath(path)
    suffix = os.path.splitext(path)[1].lower()
    if suffix == ".parquet":
        _require("pyarrow", "reading Parquet files", "parquet")
        import pyarrow.parquet as pq
        raw = pq.read_schema(path).metadata or {}
        text = raw.get(_provenance.KEY.encode())
        if text is None:
            # A file of plain key=value metadata: given back as strings.
            if raw:
                return {k._provenance.decode(): v._provenance.decode() for k, v in raw.items()}
            raise ValueError(f"{path!r} holds no metadata of kolvex")
        return _provenance.decode(text)
    if suffix == ".root":
        uproot = _require("uproot", "reading ROOT files", "root")
        with uproot.open(path) as f:
            if _provenance.OBJECT not in f:
                raise ValueError(f"{path!r} holds no metadata of kolvex")
            return _provenance.decode(str(f[_provenance.OBJECT]))
    if suffix == ".npz":
        with np.load(path) as f:
            if _provenance.OBJECT not in f.files:
                raise ValueError(f"{path!r} holds no metadata of kolvex")
            return _provenance.decode(str(f[_provenance.OBJECT][()]))
    raise ValueError(f"file {path!r} must end in .root, .parquet or .npz")
