"""The subcommands: four over one Spectrum named by ``--preset`` or
``--terms``, two over files (``merge``, ``info``), through the public face of
kolvex_spectrum (and its atomic writing of output files)."""

from __future__ import annotations

import contextlib
import csv
import io
import json
import logging
import math
import os
import sys
from collections.abc import Callable, Iterator
from typing import Any

import numpy as np

import kolvex_spectrum
from kolvex_spectrum import PRESETS, Spectrum, physical_param
from kolvex_spectrum._files import (EVENT_FORMATS, HISTOGRAM_FORMATS, _atomic, _check_target,
                                    _suffix)
from kolvex_spectrum.cli._arguments import DEFAULT_TERMS, PROG, edges, usage


def _spectrum(args: Any) -> Spectrum:
    """The Spectrum named: a preset or the terms, at the physical parameters."""
    if args.preset is not None:
        if args.preset not in PRESETS:
            raise usage(f"--preset: unknown preset {args.preset!r}; one of: "
                        + " ".join(PRESETS))
        terms: tuple[str, ...] | str = args.preset
    else:
        terms = DEFAULT_TERMS if args.terms is None else tuple(args.terms)
    return Spectrum(physical_param(), terms, aldp=args.aldp, precision=args.precision)


def _run_seed(args: Any) -> int:
    """The run's seed: the one given, or fresh entropy (as rng=None draws it);
    not for a range of chunks, which belongs to a run named by its seed."""
    if args.seed is None and args.chunks is not None:
        raise usage("--chunks needs --seed: a range of chunks is part of the run of one seed")
    if args.seed is not None:
        seed: int = args.seed
        return seed
    entropy = np.random.SeedSequence().entropy
    assert isinstance(entropy, int)
    return entropy


def _report_seed(args: Any, seed: int) -> None:
    """A drawn seed on stderr once the run is done, so that it can be repeated."""
    if args.seed is None:
        print(f"{PROG}: seed {seed} (--seed {seed} repeats the run)", file=sys.stderr)


def _client(args: Any) -> Any:
    if args.scheduler is None:
        return None
    try:
        from dask.distributed import Client
    except ImportError:
        raise ImportError("--scheduler needs distributed: pip install distributed "
                          "(or the extra kolvex[dask])") from None
    # Not the process's default scheduler: only the run's tasks go to it, and a
    # client that failed to connect is not left behind for other computations.
    # Made in two steps so that a client whose connection fails is closed at
    # once: left to the garbage collector, it waits 20 s and then prints an
    # ignored exception after the error's line.
    client = Client.__new__(Client)
    try:
        Client.__init__(client, args.scheduler, timeout="10s", set_as_default=False)
    except BaseException as exc:
        with contextlib.suppress(Exception):
            client.close()
        if not isinstance(exc, Exception):
            raise
        raise ValueError(f"--scheduler {args.scheduler!r}: {exc}") from None
    return client


@contextlib.contextmanager
def _cluster(args: Any) -> Iterator[Any]:
    """The client of --scheduler (None without it), closed at the end; the
    cluster's own log lines silenced meanwhile, so that a failure is the one
    line the command line prints."""
    if args.scheduler is None:
        yield None
        return
    client = _client(args)
    # distributed's loggers, the client's among them, each set to its level.
    logs = [logging.getLogger(name) for name in list(logging.root.manager.loggerDict)
            if name.split(".")[0] == "distributed"]
    levels = [log.level for log in logs]
    for log in logs:
        log.setLevel(logging.CRITICAL + 1)
    try:
        yield client
    finally:
        try:
            client.close()
        finally:
            for log, level in zip(logs, levels):
                log.setLevel(level)


def _chunking(args: Any) -> dict[str, Any]:
    """chunk= if given (the library's default otherwise, which defines the
    run), the range of chunks and the chunks of a cluster's task."""
    return ({} if args.chunk is None else {"chunk": args.chunk}) | {
        "chunks": args.chunks, "chunks_per_task": args.chunks_per_task}


def _writable(path: str, streams: bool) -> None:
    """The target checked as the files' rules check it (links followed,
    special files written through by the formats that stream, refused by the
    others), and a regular file's folder writable, before any event is drawn."""
    target = _check_target(path, streams=streams, what="a ROOT file")
    if target.stream:
        return
    folder = os.path.dirname(target.path)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise PermissionError(f"cannot write {path!r}: the folder {folder!r} is not writable")


def _momenta_seed(seed: int) -> np.random.SeedSequence:
    """The azimuths' seed: a hash of the run's, so that they repeat with the
    run and are independent of every chunk's stream."""
    return np.random.SeedSequence(np.random.SeedSequence(seed).generate_state(4))


def _sample(args: Any) -> None:
    suffix = _suffix(args.output, EVENT_FORMATS, "an event")
    _writable(args.output, streams=suffix == ".parquet")
    spectrum = _spectrum(args)
    seed = _run_seed(args)
    with _cluster(args) as client:
        # The library's run on threads or as tasks on a cluster: the same
        # events either way.
        chunks = spectrum.sample_chunks(args.n, polarization=args.polarization,
                                        charge=args.charge, rng=seed, workers=args.workers,
                                        client=client, progress=sys.stderr.isatty(),
                                        **_chunking(args))
        try:
            kolvex_spectrum.write_events(args.output, chunks, momenta=args.momenta,
                                         spin=args.spin, rng=_momenta_seed(seed),
                                         metadata={"generator": PROG},
                                         compression=args.compression)
        finally:
            chunks.close()
    _report_seed(args, seed)


def _histogram(args: Any) -> None:
    suffix = _suffix(args.output, HISTOGRAM_FORMATS, "a histogram")
    _writable(args.output, streams=suffix == ".npz")
    x_edges = edges(args.x_edges, "--x-edges")
    cos_edges = None if args.cos_edges is None else edges(args.cos_edges, "--cos-edges")
    spectrum = _spectrum(args)
    seed = _run_seed(args)
    with _cluster(args) as client:
        h = spectrum.histogram(args.n, x_edges, cos_edges, polarization=args.polarization,
                               charge=args.charge, rng=seed, workers=args.workers,
                               client=client, progress=sys.stderr.isatty(), **_chunking(args))
    kolvex_spectrum.write_histogram(args.output, h, metadata={"generator": PROG})
    _report_seed(args, seed)


def _merge(args: Any) -> None:
    kolvex_spectrum.merge(args.inputs, args.output, partial=args.partial,
                          compression=args.compression)


def _info(args: Any) -> None:
    record = kolvex_spectrum.read_metadata(args.file)
    if args.json:
        print(json.dumps(record))
        return
    for key, value in record.items():
        shown = value if isinstance(value, str) else json.dumps(value)
        print(f"{key}: {shown}")


def _above_x0(x_edges: np.ndarray, x0: float) -> tuple[int, np.ndarray]:
    """The bins as the integrals see them: the number of bins at or below x0,
    where the spectrum is 0, and the edges of the rest, the first moved up to
    x0.  So the table takes the edges that a histogram takes; edges that do
    not increase are left to the library's check."""
    if not (len(x_edges) > 1 and np.all(np.diff(x_edges) > 0)):
        return 0, x_edges
    at_or_below = int(np.searchsorted(x_edges, x0, side="right"))
    if at_or_below == 0:
        return 0, x_edges
    return at_or_below - 1, np.concatenate([[x0], x_edges[at_or_below:]])


def _table_rows(args: Any, spectrum: Spectrum) -> tuple[tuple[str, ...], Any]:
    x_edges = edges(args.edges, "--edges")
    empty, inner = _above_x0(x_edges, float(spectrum.param[7]))
    if args.cos_edges is None:
        f, g = np.zeros(empty), np.zeros(empty)
        asymmetry = np.full(empty, np.nan)
        if len(inner) > 1:
            fi, gi = spectrum.integrate(inner, polarization=args.polarization,
                                        charge=args.charge)
            # The bin's own asymmetry (the pointwise one at one x would
            # misstate wide bins).
            ai = spectrum.bin_asymmetry(inner, charge=args.charge)
            f, g, asymmetry = np.append(f, fi), np.append(g, gi), np.append(asymmetry, ai)
        header = ("x_low", "x_high", "F", "G", "asymmetry")
        return header, zip(x_edges[:-1], x_edges[1:], f, g, asymmetry)
    cos_edges = edges(args.cos_edges, "--cos-edges")
    table = np.zeros((empty, len(cos_edges) - 1))
    if len(inner) > 1:
        table = np.concatenate([table, spectrum.integrate(
            inner, cos_edges, polarization=args.polarization, charge=args.charge)])
    header = ("x_low", "x_high", "cos_low", "cos_high", "integral")
    rows = ((x_edges[i], x_edges[i + 1], cos_edges[j], cos_edges[j + 1], table[i, j])
            for i in range(len(x_edges) - 1) for j in range(len(cos_edges) - 1))
    return header, rows


def _table(args: Any) -> None:
    # --format names the format: standard output or a pipe needs no suffix.
    if args.output is not None and not _check_target(args.output, streams=True).stream:
        _suffix(args.output, (".csv", ".json"), "a table")
    spectrum = _spectrum(args)
    header, values = _table_rows(args, spectrum)
    rows: list[list[Any]] = [[float(v) for v in row] for row in values]
    text = io.StringIO()
    if args.format == "csv":
        writer = csv.writer(text, lineterminator="\n")
        writer.writerow(header)
        writer.writerows([[repr(v) for v in row] for row in rows])
    else:
        # NaN (an asymmetry where F integrates to 0) is not JSON: null.
        rows = [[v if math.isfinite(v) else None for v in row] for row in rows]
        json.dump({"terms": list(spectrum.terms), "polarization": args.polarization,
                   "charge": args.charge, "columns": list(header), "rows": rows}, text)
        text.write("\n")
    if args.output is None:
        sys.stdout.write(text.getvalue())
        return
    with _atomic(args.output, streams=True) as temporary:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text.getvalue())


def _plot(args: Any) -> None:
    try:
        import matplotlib
    except ImportError:
        raise ImportError("plot needs matplotlib: pip install matplotlib "
                          "(or the extra kolvex[plot])") from None
    matplotlib.use("Agg")
    from kolvex_spectrum.plotting import plot_spectrum
    import matplotlib.pyplot as plt
    from matplotlib.backend_bases import FigureCanvasBase
    # The format from the target's suffix, checked before the plot: the
    # temporary's name has none of its own.
    image = os.path.splitext(args.output)[1][1:].lower()
    formats = FigureCanvasBase.get_supported_filetypes()
    if image not in formats:
        raise usage(f"-o: the image file {args.output!r} must end in one of: "
                    + " ".join("." + f for f in sorted(formats)))
    _check_target(args.output, what="an image")
    spectrum = _spectrum(args)
    figure = plot_spectrum(spectrum, xmin=args.xmin, xmax=args.xmax, charge=args.charge)
    try:
        with _atomic(args.output, what="an image") as temporary:
            figure.savefig(temporary, format=image)
    finally:
        plt.close(figure)


COMMANDS: dict[str, Callable[[Any], None]] = {
    "sample": _sample, "histogram": _histogram, "table": _table, "plot": _plot,
    "merge": _merge, "info": _info}
