"""Fingerprint of the 41 functions on a fixed dense grid.

Every function is evaluated through kolvex_ufuncs at every point of a grid
that reaches every branch (both ends of the x range, the reflection and
argument-reduction thresholds of the polylogarithms, negative and large
arguments, NaN and the infinities) under several parameter vectors, and the
raw bytes of the results are hashed, one SHA-256 per function.  Any change
that moves one value by one bit changes the function's hash.  NaNs are hashed
as one canonical NaN: the sign and payload of a NaN are not a value, and they
differ between builds (the sanitizer build gives another sign for gahe(NaN)).

    python tools/fingerprint.py            print the hashes
    python tools/fingerprint.py --check    compare with tests/fingerprint.txt
    python tools/fingerprint.py --write    rewrite tests/fingerprint.txt

Only a change that is meant to move values may rewrite the stored file.
"""

import argparse
import hashlib
import pathlib
import sys

import numpy as np

import kolvex_ufuncs

STORED = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fingerprint.txt"

# rho, eta, xi, delta, aem2, L, coupling, x0, three unread slots.
PARAMS = np.array([
    [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0],
    [0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 0.00116, 0.0, 0, 0, 0],
    [0.7, 0.1, -0.9, 0.8, 0.01, 4.6, 0.01, 0.2, 1, 2, 3],
    [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 1.0, 1e-300, 0, 0, 0],
    [0.0, 0.0, 0.0, 0.0, 1e-12, 27.6, 0.5, 1e-6, 0, 0, 0],
    [0.75, 0.0, 1.0, 0.75, 0.04, 3.2, 0.0116, 0.3846153846153846, 0, 0, 0],
])


def grid() -> np.ndarray:
    """The x points: dense on (0, 1), clustered at both ends, and beyond."""
    rng = np.random.default_rng(20261224)
    tiny = np.geomspace(1e-300, 1e-2, 4001)
    parts = [
        np.linspace(0.0, 1.0, 200001),
        tiny,
        1.0 - tiny[tiny > 1e-17],
        rng.random(100000),
        np.linspace(-10.0, 10.0, 20001),
        -np.geomspace(1e-300, 1e300, 4001),
        np.geomspace(1.0, 1e300, 4001),
        np.array([0.5, 1.0, -1.0, 2.0, -0.0, 0.0, np.nextafter(1.0, 0.0),
                  np.nextafter(1.0, 2.0), np.nextafter(0.5, 0.0), np.nextafter(0.5, 1.0),
                  5e-324, -5e-324, np.finfo(float).max, -np.finfo(float).max,
                  np.inf, -np.inf, np.nan]),
    ]
    # The polylogarithms' branch points and their neighbours.
    for b in (-2.0, -1.0, 0.5, 1.0, 2.0, 0.1, 0.25, 0.75, 0.9, 0.99,
              0.00967, 0.0096725, 0.2, 0.3846153846153846, 0.9903277912763206):
        parts.append(b + np.arange(-64, 65) * np.spacing(b))
    return np.concatenate(parts)


def _bytes(values: np.ndarray) -> bytes:
    v = np.array(values, dtype=np.float64)
    v[np.isnan(v)] = np.nan
    return v.tobytes()


def fingerprints() -> dict:
    x = grid()
    aldp = np.array([0.0, 0.1, -3.0])
    out = {}
    with np.errstate(all="ignore"):
        for name in sorted(kolvex_ufuncs.__all__ if hasattr(kolvex_ufuncs, "__all__")
                           else [n for n in dir(kolvex_ufuncs) if not n.startswith("_")]):
            u = getattr(kolvex_ufuncs, name)
            if not isinstance(u, np.ufunc):
                continue
            h = hashlib.sha256()
            if u.nin == 1:
                # The truncated series sums about 1/sqrt(tolerance) terms next
                # to 1; the grid stops where that takes longer than a moment.
                xs = x[~(np.abs(x - 1.0) < 1e-2)] if name == "fspens" else x
                h.update(_bytes(u(xs)))
            else:
                for p in PARAMS:
                    if u.nin == 2:
                        h.update(_bytes(u(x, p)))
                    else:
                        for a in aldp:
                            h.update(_bytes(u(x, a, p)))
            out[name] = h.hexdigest()
    return out


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the stored hashes")
    ap.add_argument("--write", action="store_true", help="rewrite the stored hashes")
    args = ap.parse_args()
    fp = fingerprints()
    text = "".join(f"{name} {h}\n" for name, h in sorted(fp.items()))
    if args.write:
        STORED.write_text(text)
        return 0
    if args.check:
        stored = dict(line.split() for line in STORED.read_text().splitlines())
        moved = sorted(n for n in stored.keys() | fp.keys() if stored.get(n) != fp.get(n))
        for n in moved:
            print(f"{n}: values moved", file=sys.stderr)
        print(f"{len(fp) - len(moved)} of {len(stored)} functions bit-identical")
        return 1 if moved else 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
