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

import asyncio
import concurrent.futures
import contextlib
import os
import signal
import sys
import threading
from collections.abc import Iterator, Sequence
from types import FrameType

from kolvex_spectrum.cli._arguments import PROG, Usage, parser
from kolvex_spectrum.cli._commands import COMMANDS

__all__ = ["main"]


class _Terminated(KeyboardInterrupt):
    """SIGTERM, raised where the process is, and unwound as an interrupt is
    (every temporary file removed)."""


def _terminate(signum: int, frame: FrameType | None) -> None:
    raise _Terminated


@contextlib.contextmanager
def _sigterm_as_interrupt() -> Iterator[None]:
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


def _die_by_sigterm() -> None:
    """End the process by SIGTERM itself, as a batch system expects of a job
    it stopped (a shell sees 143)."""
    sys.stdout.flush()
    sys.stderr.flush()
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGTERM)


def _cluster_error(exc: BaseException) -> bool:
    """Whether exc is a failure of the Dask cluster (a worker killed, a task
    cancelled, the scheduler gone) rather than of kolvex: an exception of
    distributed's own, a cancellation, or one raised inside distributed (a
    RuntimeError of its closed connections)."""
    if isinstance(exc, (concurrent.futures.CancelledError, asyncio.CancelledError)):
        return True
    if any(t.__module__.split(".")[0] == "distributed" for t in type(exc).__mro__):
        return True
    frame = exc.__traceback__
    while frame is not None and frame.tb_next is not None:
        frame = frame.tb_next
    return frame is not None and f"{os.sep}distributed{os.sep}" in frame.tb_frame.f_code.co_filename


def _one_line(exc: BaseException) -> str:
    try:
        text = " ".join(str(exc).split())
    except Exception:  # a cluster's exception whose message cannot be formed
        text = ""
    if _cluster_error(exc):
        return "the cluster failed: " + (f"{type(exc).__name__}: {text}" if text
                                         else type(exc).__name__)
    return text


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
    >>> from kolvex_spectrum.cli import main
    >>> main(["table", "--edges", "0.5", "1", "--terms", "ffm0"])
    x_low,x_high,F,G,asymmetry
    0.5,1.0,0.4062...,-0.1770...,-0.4358...
    0
    """
    try:
        with _sigterm_as_interrupt():
            args = parser().parse_args(argv)
            COMMANDS[args.command](args)
    except Usage as exc:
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
    except (ValueError, TypeError, OSError, ImportError, OverflowError, MemoryError) as exc:
        print(f"{PROG}: error: {_one_line(exc)}", file=sys.stderr)
        return 1
    except (Exception, asyncio.CancelledError) as exc:
        if not _cluster_error(exc):
            raise
        print(f"{PROG}: error: {_one_line(exc)}", file=sys.stderr)
        return 1
    return 0
