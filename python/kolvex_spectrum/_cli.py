"""The command line: ``python -m kolvex_spectrum`` and ``kolvex-spectrum``.

Four subcommands over one Spectrum named by ``--preset`` or ``--terms``:
``sample`` writes events to a ROOT or Parquet file, ``histogram`` fills a
histogram of a run without storing its events, ``table`` prints bin integrals
and ``plot`` draws the spectrum.  A bad argument, or a failure the library
reports, gives one line on stderr and a non-zero exit (2 for usage, 1 for the
rest), and no output file.
"""

from __future__ import annotations

import argparse
import collections
import csv
import io
import json
import math
import os
import sys
from collections.abc import Sequence

import numpy as np

import kolvex_spectrum
from kolvex_spectrum import Spectrum, TERMS, physical_param
from kolvex_spectrum._files import (EVENT_FORMATS, HISTOGRAM_FORMATS, _atomic, _check_target,
                                    _suffix)
from kolvex_spectrum._histogram import _Bar
from kolvex_spectrum._sample import CHUNK, Chunks, Run

PROG = "kolvex-spectrum"
DEFAULT_TERMS = ("ffm0", "ffm1")


class _Usage(Exception):
    """A bad argument: its message is the whole line reported, exit status 2."""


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


def _parallel_options(parser):
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, default=1, metavar="K",
                       help="threads that draw chunks (-1: every core; default 1)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a Dask distributed scheduler whose workers draw the chunks")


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
    return Spectrum(physical_param(), terms, aldp=args.aldp)


def _run_seed(args):
    """The run's seed: the one given, or fresh entropy."""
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


def _metadata(args, spectrum, seed):
    metadata = {"generator": PROG, "terms": " ".join(spectrum.terms)}
    if spectrum.aldp is not None:
        metadata["aldp"] = repr(spectrum.aldp)
    metadata.update(polarization=repr(args.polarization), charge=str(args.charge),
                    seed=str(seed), n=str(args.n))
    return metadata


def _momenta_seed(seed):
    """The azimuths' seed: a hash of the run's, so that they repeat with the
    run and are independent of every chunk's stream."""
    return np.random.SeedSequence(np.random.SeedSequence(seed).generate_state(4))


def _draw_chunk(run, k):
    """The events of chunk k of the run: a task on a cluster's worker."""
    x, cos_theta, weight = (np.empty(run.size(k)) for _ in range(3))
    run.draw(k, k + 1, 1, x, cos_theta, weight)
    return x, cos_theta, weight


def _cluster_batches(client, run):
    """The run's chunks drawn as tasks on the cluster and yielded in order,
    two per worker thread in flight: memory bounded as for a local run."""
    window = 2 * max(sum(client.nthreads().values()), 1)
    pending = collections.deque()
    submitted = 0
    while submitted < run.chunks or pending:
        while submitted < run.chunks and len(pending) < window:
            pending.append(client.submit(_draw_chunk, run, submitted, pure=False))
            submitted += 1
        yield pending.popleft().result()


def _with_bar(batches, chunks):
    """The batches, a bar of the chunks done drawn on stderr as they pass."""
    bar = _Bar(chunks)
    try:
        for batch in batches:
            yield batch
            bar.advance(1)
    finally:
        bar.close()


def _sample(args):
    suffix = _suffix(args.output, EVENT_FORMATS, "an event")
    _check_target(args.output, streams=suffix == ".parquet", what="a ROOT file")
    spectrum = _spectrum(args)
    seed = _run_seed(args)
    # The run as sample_chunks defines it, its chunks drawn here on threads or
    # as tasks on a cluster: the same events either way.
    run = Run(spectrum, args.n, args.polarization, args.charge, seed, args.chunk or CHUNK)
    client = _client(args)
    batches = Chunks(run, args.workers) if client is None else _cluster_batches(client, run)
    if sys.stderr.isatty():
        batches = _with_bar(batches, run.chunks)
    try:
        kolvex_spectrum.write_events(args.output, batches, momenta=args.momenta, spin=args.spin,
                                     rng=_momenta_seed(seed),
                                     metadata=_metadata(args, spectrum, seed))
    finally:
        if client is not None:
            client.close()
    _report_seed(args, seed)


def _histogram(args):
    suffix = _suffix(args.output, HISTOGRAM_FORMATS, "a histogram")
    _check_target(args.output, streams=suffix == ".npz", what="a ROOT file")
    x_edges = _edges(args.x_edges, "--x-edges")
    cos_edges = None if args.cos_edges is None else _edges(args.cos_edges, "--cos-edges")
    spectrum = _spectrum(args)
    seed = _run_seed(args)
    client = _client(args)
    try:
        h = spectrum.histogram(args.n, x_edges, cos_edges, polarization=args.polarization,
                               charge=args.charge, rng=seed, workers=args.workers,
                               chunk=args.chunk or CHUNK, client=client,
                               progress=sys.stderr.isatty())
    finally:
        if client is not None:
            client.close()
    kolvex_spectrum.write_histogram(args.output, h)
    _report_seed(args, seed)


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
    with _atomic(args.output, streams=True) as temporary:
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
    from matplotlib.backend_bases import FigureCanvasBase
    # The format from the target's suffix, checked before the plot: the
    # temporary's name has none of its own.
    image = os.path.splitext(args.output)[1][1:].lower()
    formats = FigureCanvasBase.get_supported_filetypes()
    if image not in formats:
        raise _usage(f"-o: the image file {args.output!r} must end in one of: "
                     + " ".join("." + f for f in sorted(formats)))
    _check_target(args.output, what="an image")
    spectrum = _spectrum(args)
    figure = plot_spectrum(spectrum, xmin=args.xmin, xmax=args.xmax, charge=args.charge)
    try:
        with _atomic(args.output, what="an image") as temporary:
            figure.savefig(temporary, format=image)
    finally:
        plt.close(figure)


_COMMANDS = {"sample": _sample, "histogram": _histogram, "table": _table, "plot": _plot}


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
        write, a missing optional package), 130 when interrupted.  Errors are
        one line on stderr; no output file is left behind.

    Examples
    --------
    >>> from kolvex_spectrum._cli import main
    >>> main(["table", "--edges", "0.5", "1", "--terms", "ffm0"])
    x_low,x_high,F,G,asymmetry
    0.5,1.0,0.4062...,-0.1770...,-0.4358...
    0
    """
    try:
        args = _parser().parse_args(argv)
        _COMMANDS[args.command](args)
    except _Usage as exc:
        print(str(exc), file=sys.stderr)
        return 2
    except (ValueError, TypeError, OSError, ImportError) as exc:
        print(f"{PROG}: error: " + " ".join(str(exc).split()), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted; no file written", file=sys.stderr)
        return 130
    return 0
