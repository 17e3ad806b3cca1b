"""``python -m kolvex_spectrum``: the command line (``--help`` lists its subcommands)."""

import sys

from kolvex_spectrum.cli import main

# Guarded: tools that import every module of the package (doctest finders)
# must not run the command line.
if __name__ == "__main__":
    sys.exit(main())
