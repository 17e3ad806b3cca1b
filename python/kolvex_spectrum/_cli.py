"""The command line: ``python -m kolvex_spectrum`` and ``kolvex-spectrum``.

Four subcommands over one Spectrum named by ``--preset`` or ``--terms``:
``sample`` writes events to a ROOT or Parquet file, ``histogram`` fills a
histogram of a run without storing its events, ``table`` prints bin integrals
and ``plot`` draws the spectrum; and two over files: ``merge`` joins the files
of a run's chunk ranges (``--chunks``), ``info`` prints a file's record.  A
bad argument, or a failure the library or the cluster reports, gives one line
on stderr and a non-zero exit (2 for usage, 1 for the rest), and no output
file; so does SIGINT (130) and SIGTERM, a batch system's time limit (143).
"""

from __future__ import annotations

import argparse
import asyncio
import concurrent.futures
import contextlib
import csv
import io
import json
import math
import os
import signal
import sys
import threading
from collections.abc import Sequence

import numpy as np

import kolvex_spectrum
from kolvex_spectrum import Spectrum, TERMS, physical_param
from kolvex_spectrum import _cluster, _provenance
from kolvex_spectrum._files import (EVENT_FORMATS, HISTOGRAM_FORMATS, _atomic, _check_target,
                                    _suffix)
from kolvex_spectrum._histogram import _Bar
from kolvex_spectrum._sample import CHUNK, Chunks, Run

PROG = "kolvex-spectrum"
DEFAULT_TERMS = ("ffm0", "ffm1")


class _Usage(Exception):
    """A bad argument: its message is the whole line reported, exit status 2."""


class _Terminated(KeyboardInterrupt):
    """SIGTERM, raised where the process is, and unwound as an interrupt is
    (every temporary file removed)."""


def _terminate(signum, frame):
    raise _Terminated


def _usage(message):
    return _Usage(f"{PROG}: error: {message}")


class _Parser(argparse.ArgumentParser):
    """argparse, its errors on one line (no usage block) with exit status 2."""

    def error(self, message):
        raise _Usage(f"{self.prog}: error: {message}")


def _count(text):
    """A number of events >= 0: an integer, or an integral float such as 1e9."""
    try:
        value = float(text) if any(c in text for c in ".eE") else int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of events: {text!r}") from None
    if not (math.isfinite(value) and value >= 0 and value == int(value)):
        raise argparse.ArgumentTypeError(f"the number of events must be an integer >= 0, "
                                         f"not {text}")
    return int(value)


def _positive(text):
    value = _count(text)
    if value == 0:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def _real(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def _seed(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"a seed is an integer >= 0, not {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"a seed is an integer >= 0, not {text}")
    return value


def _chunks(text):
    """K:M, K: (to the end) or :M, a half-open range of chunk indices."""
    first, colon, stop = text.partition(":")
    try:
        if not colon:
            raise ValueError
        first_k = int(first) if first.strip() else 0
        stop_k = int(stop) if stop.strip() else None
    except ValueError:
        raise argparse.ArgumentTypeError(f"K:M, K: or :M expected, got {text!r}") from None
    if first_k < 0 or (stop_k is not None and stop_k < first_k):
        raise argparse.ArgumentTypeError(f"chunk indices 0 <= K <= M expected, got {text!r}")
    return slice(first_k, stop_k)


def _edges(tokens, option):
    """Edges given as numbers, or as one START:STOP:BINS for equal bins."""
    if len(tokens) == 1 and ":" in tokens[0]:
        parts = tokens[0].split(":")
        try:
            if len(parts) != 3:
                raise ValueError
            start, stop, bins = float(parts[0]), float(parts[1]), int(parts[2])
        except ValueError:
            raise _usage(f"{option}: START:STOP:BINS expected, got {tokens[0]!r}") from None
        if bins < 1:
            raise _usage(f"{option}: at least one bin, got {bins}")
        return np.linspace(start, stop, bins + 1)
    try:
        return np.array([float(t) for t in tokens])
    except ValueError as exc:
        raise _usage(f"{option}: {exc}") from None


def _spectrum_options(parser, polarization=True):
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument("--preset", metavar="NAME",
                        help="a named spectrum of kolvex_spectrum.PRESETS")
    choice.add_argument("--terms", nargs="+", metavar="TERM",
                        help="the F names of the terms to add (default: "
                             + " ".join(DEFAULT_TERMS) + "); one of: " + " ".join(TERMS))
    parser.add_argument("--aldp", type=_real, metavar="A",
                        help="the number the term ffsp reads (required with it)")
    parser.add_argument("--precision", choices=("exact", "fast"), default="exact",
                        help="the spectrum's evaluation (default exact)")
    if polarization:
        parser.add_argument("--polarization", type=_real, default=1.0, metavar="P",
                            help="the muon polarization in [-1, 1] (default 1)")
    parser.add_argument("--charge", type=int, choices=(-1, 1), default=-1,
                        help="-1 for mu-, +1 for mu+ (default -1)")


def _run_options(parser):
    parser.add_argument("-n", type=_count, required=True, metavar="N",
                        help="the number of events (an integer; 1e9 is accepted)")
    parser.add_argument("--seed", type=_seed, metavar="S",
                        help="the seed of the run (default: fresh entropy, printed on stderr)")
    parser.add_argument("--chunk", type=_positive, metavar="C",
                        help="events per chunk (default: the library's, which defines the run)")
    parser.add_argument("--chunks", type=_chunks, metavar="K:M",
                        help="draw only the run's chunks K to M - 1 (K: to the end), for a "
                             "batch job or to resume; needs --seed; join the files with merge")


def _parallel_options(parser):
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, default=1, metavar="K",
                       help="threads that draw chunks (-1: every core; default 1)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a Dask distributed scheduler whose workers draw the chunks")
    parser.add_argument("--chunks-per-task", type=_positive, metavar="T",
                        help="chunks each task on the cluster draws (default: about a second "
                             "of work, ten tasks per thread at least)")


def _parser():
    parser = _Parser(prog=PROG, description="The muon-decay electron spectrum of kolvex: "
                     "events, histograms, bin integrals and plots.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                     parser_class=_Parser)

    sample = commands.add_parser("sample", help="write events to a ROOT or Parquet file",
                                 description="Draw events (x, cos_theta, weight) and write them, "
                                 "chunk by chunk, to FILE.root (a TTree 'events') or "
                                 "FILE.parquet.")
    _run_options(sample)
    _spectrum_options(sample)
    _parallel_options(sample)
    sample.add_argument("--momenta", action="store_true",
                        help="add the four-momenta E, px, py, pz (MeV, muon rest frame)")
    sample.add_argument("--spin", type=_real, nargs=3, default=(0.0, 0.0, 1.0),
                        metavar=("SX", "SY", "SZ"),
                        help="the muon spin direction for --momenta (default 0 0 1)")
    sample.add_argument("--compression", metavar="ALGORITHM[:LEVEL]",
                        help="ROOT: lz4 (default lz4:1), zlib, lzma, zstd or none; "
                             "Parquet: snappy (default), gzip, brotli, lz4, zstd or none")
    sample.add_argument("-o", "--output", required=True, metavar="FILE",
                        help="the event file: .root or .parquet")

    histogram = commands.add_parser("histogram", help="histogram a run without storing it",
                                    description="Draw a run and fill a histogram over x (and "
                                    "cos theta) with weighted storage; write FILE.root (TH1D or "
                                    "TH2D 'spectrum') or FILE.npz.")
    _run_options(histogram)
    _spectrum_options(histogram)
    histogram.add_argument("--x-edges", nargs="+", required=True, metavar="EDGE",
                           help="the x edges, or START:STOP:BINS")
    histogram.add_argument("--cos-edges", nargs="+", metavar="EDGE",
                           help="the cos theta edges, or START:STOP:BINS "
                                "(write --cos-edges=-1:1:BINS)")
    _parallel_options(histogram)
    histogram.add_argument("-o", "--output", required=True, metavar="FILE",
                           help="the histogram file: .root or .npz")

    table = commands.add_parser("table", help="bin integrals as CSV or JSON",
                                description="The integrals of F and G over x bins and the "
                                "asymmetry of each bin, or with --cos-edges the integrals of the "
                                "density over x and cos theta bins.")
    _spectrum_options(table)
    table.add_argument("--edges", nargs="+", required=True, metavar="EDGE",
                       help="the x edges, or START:STOP:BINS")
    table.add_argument("--cos-edges", nargs="+", metavar="EDGE",
                       help="the cos theta edges, or START:STOP:BINS")
    table.add_argument("--format", choices=("csv", "json"), default="csv",
                       help="the output format (default csv)")
    table.add_argument("-o", "--output", metavar="FILE", help="the output file (default stdout)")

    plot = commands.add_parser("plot", help="plot the spectrum against the Born one",
                               description="The composed spectrum against the Born one, "
                               "their ratio and the asymmetry, drawn to an image file.")
    _spectrum_options(plot, polarization=False)
    plot.add_argument("--xmin", type=_real, help="the lowest x drawn (default: the library's)")
    plot.add_argument("--xmax", type=_real, default=1.0, help="the highest x drawn (default 1)")
    plot.add_argument("-o", "--output", required=True, metavar="FILE",
                      help="the image file, in a format matplotlib writes (e.g. .png, .pdf)")

    merge = commands.add_parser("merge", help="join the files of a run's chunk ranges",
                                description="Join histogram files (.root, .npz: sums added) or "
                                "event files (.root, .parquet: concatenated in chunk order) of "
                                "chunk ranges of one run, written with --chunks, into one file; "
                                "files of different runs, overlapping ranges and (without "
                                "--partial) missing chunks are refused.")
    merge.add_argument("inputs", nargs="+", metavar="IN", help="the files to join")
    merge.add_argument("--partial", action="store_true",
                       help="join although chunks of the run are missing (recorded as partial)")
    merge.add_argument("--compression", metavar="ALGORITHM[:LEVEL]",
                       help="of an event file written, as for sample")
    merge.add_argument("-o", "--output", required=True, metavar="OUT", help="the file to write")

    info = commands.add_parser("info", help="print the run a file records",
                               description="Print the record of a file kolvex wrote: the "
                               "spectrum, the muon, the seed, n, the chunk size and the chunks "
                               "it holds, the version; one 'key: value' line each.")
    info.add_argument("file", metavar="FILE", help="an event or histogram file")
    info.add_argument("--json", action="store_true", help="print the record as JSON")
    return parser


def _spectrum(args):
    """The Spectrum named: a preset (a tuple of term names) or the terms, at the
    physical parameters."""
    if args.preset is not None:
        presets = getattr(kolvex_spectrum, "PRESETS", None)
        if presets is None:
            raise _usage("--preset: this kolvex has no presets; name --terms")
        if args.preset not in presets:
            raise _usage(f"--preset: unknown preset {args.preset!r}; one of: "
                         + " ".join(presets))
        terms = presets[args.preset]
    else:
        terms = DEFAULT_TERMS if args.terms is None else tuple(args.terms)
    return Spectrum(physical_param(), terms, aldp=args.aldp, precision=args.precision)


def _run_seed(args):
    """The run's seed: the one given, or fresh entropy (not for a range of
    chunks, which belongs to a run named by its seed)."""
    if args.seed is None and args.chunks is not None:
        raise _usage("--chunks needs --seed: a range of chunks is part of the run of one seed")
    return int(np.random.SeedSequence().entropy) if args.seed is None else args.seed


def _report_seed(args, seed):
    """A drawn seed on stderr once the run is done, so that it can be repeated."""
    if args.seed is None:
        print(f"{PROG}: seed {seed} (--seed {seed} repeats the run)", file=sys.stderr)


def _client(args):
    if args.scheduler is None:
        return None
    try:
        from dask.distributed import Client
    except ImportError:
        raise ImportError("--scheduler needs distributed: pip install distributed "
                          "(or the extra kolvex[dask])") from None
    # Not the process's default scheduler: only the run's tasks go to it, and a
    # client that failed to connect is not left behind for other computations.
    return Client(args.scheduler, timeout="10s", set_as_default=False)


def _writable(path):
    """The target checked as the files' rules check it, and its folder
    writable, before any event is drawn."""
    path = _check_target(path)
    folder = os.path.dirname(path)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise PermissionError(f"cannot write {path!r}: the folder {folder!r} is not writable")


def _momenta_seed(seed):
    """The azimuths' seed: a hash of the run's, so that they repeat with the
    run and are independent of every chunk's stream."""
    return np.random.SeedSequence(np.random.SeedSequence(seed).generate_state(4))


class _RunBatches:
    """A run's chunks drawn on a cluster, in order, as `write_events` takes a
    run's chunks (its range and its record), a bar advanced as they pass."""

    def __init__(self, chunks, run, bar):
        self._chunks = chunks
        self._bar = bar
        self.range = range(run.first, run.stop)
        self.metadata = _provenance.run_record(run, "events")

    def __iter__(self):
        try:
            for batch in self._chunks:
                yield batch
                if self._bar:
                    self._bar.advance(1)
        finally:
            if self._bar:
                self._bar.close()


def _sample(args):
    _suffix(args.output, EVENT_FORMATS, "an event")
    _writable(args.output)
    spectrum = _spectrum(args)
    seed = _run_seed(args)
    # The run as sample_chunks defines it, its chunks drawn here on threads or
    # as tasks on a cluster: the same events either way.
    run = Run(spectrum, args.n, args.polarization, args.charge, seed, args.chunk or CHUNK,
              args.chunks)
    client = _client(args)
    try:
        if client is None:
            chunks = Chunks(run, args.workers)
        else:
            chunks = _cluster.event_chunks(client, run, args.chunks_per_task)
        bar = _Bar(run.stop - run.first) if sys.stderr.isatty() else None
        kolvex_spectrum.write_events(args.output, _RunBatches(chunks, run, bar),
                                     momenta=args.momenta, spin=args.spin,
                                     rng=_momenta_seed(seed), metadata={"generator": PROG},
                                     compression=args.compression)
    finally:
        if client is not None:
            client.close()
    _report_seed(args, seed)


def _histogram(args):
    _suffix(args.output, HISTOGRAM_FORMATS, "a histogram")
    _writable(args.output)
    x_edges = _edges(args.x_edges, "--x-edges")
    cos_edges = None if args.cos_edges is None else _edges(args.cos_edges, "--cos-edges")
    spectrum = _spectrum(args)
    seed = _run_seed(args)
    client = _client(args)
    try:
        h = spectrum.histogram(args.n, x_edges, cos_edges, polarization=args.polarization,
                               charge=args.charge, rng=seed, workers=args.workers,
                               chunk=args.chunk or CHUNK, client=client,
                               progress=sys.stderr.isatty(), chunks=args.chunks,
                               chunks_per_task=args.chunks_per_task)
    finally:
        if client is not None:
            client.close()
    kolvex_spectrum.write_histogram(args.output, h, metadata={"generator": PROG})
    _report_seed(args, seed)


def _merge(args):
    kolvex_spectrum.merge(args.inputs, args.output, partial=args.partial,
                          compression=args.compression)


def _info(args):
    record = kolvex_spectrum.read_metadata(args.file)
    if args.json:
        print(json.dumps(record))
        return
    for key, value in record.items():
        shown = value if isinstance(value, str) else json.dumps(value)
        print(f"{key}: {shown}")


def _table_rows(args, spectrum):
    edges = _edges(args.edges, "--edges")
    if args.cos_edges is None:
        f, g = spectrum.integrate(edges, polarization=args.polarization, charge=args.charge)
        # The bin's own asymmetry, A with integral of density = F_bin (1 + P cos A):
        # the sign convention of Spectrum.asymmetry applied to the bin integrals
        # (the pointwise A at one x would misstate wide bins).
        asymmetry = np.full_like(f, np.nan)
        np.divide(-args.charge * g, f, out=asymmetry, where=f != 0)
        header = ("x_low", "x_high", "F", "G", "asymmetry")
        return header, zip(edges[:-1], edges[1:], f, g, asymmetry)
    cos_edges = _edges(args.cos_edges, "--cos-edges")
    table = spectrum.integrate(edges, cos_edges, polarization=args.polarization,
                               charge=args.charge)
    header = ("x_low", "x_high", "cos_low", "cos_high", "integral")
    rows = ((edges[i], edges[i + 1], cos_edges[j], cos_edges[j + 1], table[i, j])
            for i in range(len(edges) - 1) for j in range(len(cos_edges) - 1))
    return header, rows


def _table(args):
    if args.output is not None:
        _suffix(args.output, (".csv", ".json"), "a table")
    spectrum = _spectrum(args)
    header, rows = _table_rows(args, spectrum)
    rows = [[float(v) for v in row] for row in rows]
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
    with _atomic(args.output) as temporary:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text.getvalue())


def _plot(args):
    try:
        import matplotlib
    except ImportError:
        raise ImportError("plot needs matplotlib: pip install matplotlib "
                          "(or the extra kolvex[plot])") from None
    matplotlib.use("Agg")
    from kolvex_spectrum.plotting import plot_spectrum
    import matplotlib.pyplot as plt
    spectrum = _spectrum(args)
    figure = plot_spectrum(spectrum, xmin=args.xmin, xmax=args.xmax, charge=args.charge)
    try:
        with _atomic(args.output) as temporary:
            # The format from the target's suffix: the temporary name has none.
            figure.savefig(temporary, format=os.path.splitext(args.output)[1][1:].lower() or None)
    finally:
        plt.close(figure)


_COMMANDS = {"sample": _sample, "histogram": _histogram, "table": _table, "plot": _plot,
             "merge": _merge, "info": _info}


def _cluster_error(exc):
    """Whether exc is a failure of the Dask cluster (a worker killed, a task
    cancelled, the scheduler gone) rather than of kolvex."""
    if isinstance(exc, (concurrent.futures.CancelledError, asyncio.CancelledError)):
        return True
    return any(t.__module__.split(".")[0] == "distributed" for t in type(exc).__mro__)


@contextlib.contextmanager
def _sigterm_as_interrupt():
    """SIGTERM raises _Terminated while the block runs (in the main thread,
    where Python runs signal handlers); the previous handler is restored."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGTERM, _terminate)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, previous)


def _die_by_sigterm():
    """End the process by SIGTERM itself, as a batch system expects of a job
    it stopped (a shell sees 143)."""
    sys.stdout.flush()
    sys.stderr.flush()
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGTERM)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line.

    Parameters
    ----------
    argv : list of str, optional
        The arguments after the program name (default: ``sys.argv[1:]``).

    Returns
    -------
    int
        The exit status: 0 on success, 2 for a bad argument, 1 for a failure
        the library reports (a term it does not know, a file it cannot
        write, a missing optional package) or the cluster reports (a worker
        killed, the scheduler gone), 130 when interrupted (SIGINT), 143 for
        SIGTERM.  Errors are one line on stderr; no output file or temporary
        is left behind.  Run as the program (``argv`` None), SIGTERM ends
        the process by SIGTERM itself once it has cleaned up.

    Examples
    --------
    >>> from kolvex_spectrum._cli import main
    >>> main(["table", "--edges", "0.5", "1", "--terms", "ffm0"])
    x_low,x_high,F,G,asymmetry
    0.5,1.0,0.4062...,-0.1770...,-0.4358...
    0
    """
    try:
        with _sigterm_as_interrupt():
            args = _parser().parse_args(argv)
            _COMMANDS[args.command](args)
    except _Usage as exc:
        print(str(exc), file=sys.stderr)
        return 2
    except _Terminated:
        print(f"{PROG}: terminated; no file written", file=sys.stderr)
        if argv is None:
            _die_by_sigterm()
        return 143
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted; no file written", file=sys.stderr)
        return 130
    except (ValueError, TypeError, OSError, ImportError) as exc:
        if _cluster_error(exc):
            print(f"{PROG}: error: the cluster failed: {_one_line(exc)}", file=sys.stderr)
        else:
            print(f"{PROG}: error: {_one_line(exc)}", file=sys.stderr)
        return 1
    except (Exception, asyncio.CancelledError) as exc:
        if not _cluster_error(exc):
            raise
        print(f"{PROG}: error: the cluster failed: {_one_line(exc)}", file=sys.stderr)
        return 1
    return 0


def _one_line(exc):
    try:
        text = " ".join(str(exc).split())
    except Exception:  # a cluster's exception whose message cannot be formed
        text = ""
    if _cluster_error(exc):
        text = f"{type(exc).__name__}: {text}" if text else type(exc).__name__
    return text
