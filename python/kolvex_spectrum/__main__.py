"""``python -m kolvex_spectrum``: the command line (``--help`` lists its subcommands)."""

import sys

from kolvex_spectrum._cli import main

sys.exit(main())
