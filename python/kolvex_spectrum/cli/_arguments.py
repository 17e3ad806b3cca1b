"""The command line's arguments: their types, the edges, and the parser of
the six subcommands."""

from __future__ import annotations

import argparse
import math
import os
import re
from collections.abc import Sequence
from typing import Any, NoReturn

import numpy as np

from kolvex_spectrum import TERMS

PROG = "kolvex-spectrum"
DEFAULT_TERMS = ("ffm0", "ffm1")


class Usage(Exception):
    """A bad argument: its message is the whole line reported, exit status 2."""


def usage(message: str) -> Usage:
    return Usage(f"{PROG}: error: {message}")


# argparse's words for an option whose value is missing, as when the value
# begins with "-" and is taken for an option: "--cos-edges -1:1:20".
_MISSING_VALUE = re.compile(r"argument (-[-\w]+)(/-[-\w]+)?: expected (at least )?one argument")


class _Parser(argparse.ArgumentParser):
    """argparse, its errors on one line (no usage block) with exit status 2."""

    def error(self, message: str) -> NoReturn:
        missing = _MISSING_VALUE.match(message)
        if missing:
            option = missing.group(1)
            message += (f" (a value that begins with '-' is written with '=': "
                        f"{option}=VALUE, as in --cos-edges=-1:1:20)")
        raise Usage(f"{self.prog}: error: {message}")


def _count(text: str) -> int:
    """A number of events >= 0: an integer, or an integral float such as 1e9."""
    try:
        value: float = float(text) if any(c in text for c in ".eE") else int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of events: {text!r}") from None
    if not (math.isfinite(value) and value >= 0 and value == int(value)):
        raise argparse.ArgumentTypeError(f"the number of events must be an integer >= 0, "
                                         f"not {text}")
    return int(value)


def _positive(text: str) -> int:
    value = _count(text)
    if value == 0:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def _real(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def _workers(text: str) -> int:
    """A count of threads as the library takes it (which decides what a count
    means), but none that no 64-bit integer holds: those are refused here, in
    one line, rather than by the conversion deep in a run."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: {text!r}") from None
    if not -2**63 <= value < 2**63:
        raise argparse.ArgumentTypeError(f"{text} threads is beyond any count")
    return value


def _seed(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"a seed is an integer >= 0, not {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"a seed is an integer >= 0, not {text}")
    return value


def _chunks(text: str) -> slice:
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


def _memory() -> float:
    """The machine's memory in bytes (infinite where the system does not say)."""
    try:
        return float(os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE"))
    except (AttributeError, ValueError, OSError):
        return math.inf


def edges(tokens: Sequence[str], option: str) -> np.ndarray:
    """Edges given as numbers, or as one START:STOP:BINS for equal bins: the one
    parser of every command's edges.  Each edge is a finite number; whether
    they increase, and where they may lie, the library decides."""
    if len(tokens) == 1 and ":" in tokens[0]:
        parts = tokens[0].split(":")
        try:
            if len(parts) != 3:
                raise ValueError
            start, stop, bins = float(parts[0]), float(parts[1]), int(parts[2])
        except ValueError:
            raise usage(f"{option}: START:STOP:BINS expected, got {tokens[0]!r}") from None
        if not (math.isfinite(start) and math.isfinite(stop)):
            raise usage(f"{option}: START and STOP must be finite, got {tokens[0]!r}")
        if bins < 1:
            raise usage(f"{option}: at least one bin, got {bins}")
        # Edges that would not fit in the machine's memory are not asked for.
        if (bins + 1) * 8 > _memory():
            raise usage(f"{option}: {bins} bins do not fit in memory")
        try:
            return np.linspace(start, stop, bins + 1)
        except MemoryError:
            raise usage(f"{option}: {bins} bins do not fit in memory") from None
    try:
        values = np.array([float(t) for t in tokens])
    except ValueError as exc:
        raise usage(f"{option}: {exc}") from None
    for token, value in zip(tokens, values):
        if not math.isfinite(value):
            raise usage(f"{option}: an edge must be a finite number, got {token!r}")
    return values


def _spectrum_options(parser: Any, polarization: bool = True) -> None:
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


def _run_options(parser: Any) -> None:
    parser.add_argument("-n", type=_count, required=True, metavar="N",
                        help="the number of events (an integer; 1e9 is accepted)")
    parser.add_argument("--seed", type=_seed, metavar="S",
                        help="the seed of the run (default: fresh entropy, printed on stderr)")
    parser.add_argument("--chunk", type=_positive, metavar="C",
                        help="events per chunk (default: the library's, which defines the run)")
    parser.add_argument("--chunks", type=_chunks, metavar="K:M",
                        help="draw only the run's chunks K to M - 1 (K: to the end), for a "
                             "batch job or to resume; needs --seed; join the files with merge")


def _parallel_options(parser: Any) -> None:
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=_workers, default=1, metavar="K",
                       help="threads that draw chunks (-1: every core; default 1)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a Dask distributed scheduler whose workers draw the chunks")
    parser.add_argument("--chunks-per-task", type=_positive, metavar="T",
                        help="chunks each task on the cluster draws (default: about a second "
                             "of work, ten tasks per thread at least)")


def parser() -> argparse.ArgumentParser:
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
