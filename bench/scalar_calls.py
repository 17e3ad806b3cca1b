"""The cost of one scalar call of kolvex by the form of its arguments: param
as a list of floats or as the list of the README (ints among the floats), x
as an int, keyword calls against positional ones.

    python bench/scalar_calls.py [--build DIR] [--quick]

DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose kolvex
module is measured (default: the installed one).  --quick takes fewer
repeats (figures for a smoke test, not for the docs).  fff0 is the function
measured: its evaluation costs a few ns, so the times are the call's own.
"""
import argparse
import math
import pathlib
import sys
import timeit

import numpy as np

# The parameter vector as the README writes it: the last three slots as ints.
README_PARAM = [0.75, 0.0, 1.0, 0.75, 2.339e-05, 10.6, 0.00116, 0.00967, 0, 0, 0]
FLOAT_PARAM = [float(v) for v in README_PARAM]

# (label, statement, the row it is compared with, goal for the ratio)
ROWS = [
    ("math.atan2(x, y), the floor", "math.atan2(x, y)", None, None),
    ("fff0(x, p), p ndarray", "kolvex.fff0(x, pa)", None, None),
    ("fff0(x, p), p list of floats", "kolvex.fff0(x, pf)", None, None),
    ("fff0(x, p), p README list (ints)", "kolvex.fff0(x, pi)", "fff0(x, p), p list of floats", 1.5),
    ("fff0(x, p), p tuple with ints", "kolvex.fff0(x, pt)", "fff0(x, p), p list of floats", 1.5),
    ("fff0(x=x, param=p), p ndarray", "kolvex.fff0(x=x, param=pa)", "fff0(x, p), p ndarray", 2.0),
    ("fff0(x, param=p), p ndarray", "kolvex.fff0(x, param=pa)", "fff0(x, p), p ndarray", 2.0),
    ("fff1(x=x, param=p), p ndarray", "kolvex.fff1(x=x, param=pa)", "fff1(x, p), p ndarray", 2.0),
    ("fff1(x, p), p ndarray", "kolvex.fff1(x, pa)", None, None),
    ("ffsp(x, aldp=a, param=p), p ndarray", "kolvex.ffsp(x, aldp=a, param=pa)",
     "ffsp(x, a, p), p ndarray", 2.0),
    ("ffsp(x, a, p), p ndarray", "kolvex.ffsp(x, a, pa)", None, None),
    ("fff0(1, p), x an int", "kolvex.fff0(1, pa)", "fff0(1.0, p), x a float", None),
    ("fff0(1.0, p), x a float", "kolvex.fff0(1.0, pa)", None, None),
]


def parse():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=pathlib.Path)
    ap.add_argument("--quick", action="store_true")
    return ap.parse_args()


def main():
    args = parse()
    if args.build:
        sys.path.insert(0, str(args.build.resolve()))
    import kolvex

    env = {"kolvex": kolvex, "math": math, "x": 0.6, "y": 0.3, "a": 0.1,
           "pa": np.array(FLOAT_PARAM), "pf": list(FLOAT_PARAM), "pi": list(README_PARAM),
           "pt": tuple(README_PARAM)}
    repeats, number = (3, 20_000) if args.quick else (7, 200_000)
    times = {}
    for label, stmt, _, _ in ROWS:
        t = min(timeit.Timer(stmt, globals=env).repeat(repeats, number)) / number * 1e9
        times[label] = t
    print(f"kolvex from {kolvex.__file__}")
    print(f"{'call':<40} {'ns/call':>8} {'ratio':>7}  against                           goal")
    for label, _, against, goal in ROWS:
        ratio = f"{times[label] / times[against]:7.2f}" if against else " " * 7
        goal_text = f"<= {goal}" if goal else ""
        print(f"{label:<40} {times[label]:8.1f} {ratio}  {against or '':<33} {goal_text}")


if __name__ == "__main__":
    main()
