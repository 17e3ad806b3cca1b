"""The command line: ``python -m kolvex_spectrum`` and ``kolvex-spectrum``.

Four subcommands over one Spectrum named by ``--preset`` or ``--terms``:
``sample`` writes events to a ROOT or Parquet file, ``histogram`` fills a
histogram of a run without storing its events, ``table`` prints bin integrals
and ``plot`` draws the spectrum.  A bad argument, or a failure the library
reports, gives one line on stderr and a non-zero exit (2 for usage, 1 for the
rest), and no output file.
"""

from __future__ import annotations

import sys
from collections.abc import Sequence

from kolvex_spectrum.cli._arguments import PROG, Usage, parser
from kolvex_spectrum.cli._commands import COMMANDS

__all__ = ["main"]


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
    >>> from kolvex_spectrum.cli import main
    >>> main(["table", "--edges", "0.5", "1", "--terms", "ffm0"])
    x_low,x_high,F,G,asymmetry
    0.5,1.0,0.4062...,-0.1770...,-0.4358...
    0
    """
    try:
        args = parser().parse_args(argv)
        COMMANDS[args.command](args)
    except Usage as exc:
        print(str(exc), file=sys.stderr)
        return 2
    except (ValueError, TypeError, OSError, ImportError, OverflowError, MemoryError) as exc:
        print(f"{PROG}: error: " + " ".join(str(exc).split()), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted; no file written", file=sys.stderr)
        return 130
    return 0
