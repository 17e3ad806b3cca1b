"""Fingerprint of the 41 functions and of the physics layer.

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
    python tools/fingerprint.py --add      record new functions alone

The physics layer (kolvex_spectrum) is held the same way in
tests/fingerprint_physics.txt: for a few spectra at fixed parameter vectors
(given explicitly, so that no change of a default moves them), the composed
sums and the per-term values on a grid and where the polylogarithms change
branch or sum their longest series, the decay density, bin integrals in x
and x x cos(theta) tables, and the events of a few seeds, one SHA-256 each.

Only a change that is meant to move values may rewrite the stored files.
"""

import argparse
import hashlib
import pathlib
import sys

import numpy as np

import kolvex_ufuncs

STORED = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fingerprint.txt"
STORED_PHYSICS = STORED.with_name("fingerprint_physics.txt")

# rho, eta, xi, delta, aem2, L, coupling, x0, three unread slots.
PARAMS = np.array([
    [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0, 0, 0],
    [0.75, 0.0, 1.0, 0.75, 0.0, 10.0, 0.00116, 0.0, 0, 0, 0],
    [0.7, 0.1, -0.9, 0.8, 0.01, 4.6, 0.01, 0.2, 1, 2, 3],
    [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 1.0, 1e-300, 0, 0, 0],
    [0.0, 0.0, 0.0, 0.0, 1e-12, 27.6, 0.5, 1e-6, 0, 0, 0],
    [0.75, 0.0, 1.0, 0.75, 0.04, 3.2, 0.0116, 0.3846153846153846, 0, 0, 0],
])


def geometric(lowest: int, highest: int, per_octave: int) -> np.ndarray:
    """Points spaced evenly in log x: (1 + j / per_octave) 2^e for every
    octave e in [lowest, highest].  Built with ldexp alone, so every machine
    makes the same doubles: numpy's geomspace goes through its vectorized
    exp and log, whose last bits depend on the instruction set."""
    mantissas = 1.0 + np.arange(per_octave) / per_octave
    octaves = np.arange(lowest, highest + 1)
    return np.ldexp(mantissas[None, :], octaves[:, None]).ravel()


def grid() -> np.ndarray:
    """The x points: dense on (0, 1), clustered at both ends, and beyond."""
    rng = np.random.default_rng(20261224)
    tiny = geometric(-997, -7, 4)            # 7.5e-301 to 1.5e-2
    parts = [
        np.linspace(0.0, 1.0, 200001),
        tiny,
        1.0 - tiny[tiny > 1e-17],
        rng.random(100000),
        np.linspace(-10.0, 10.0, 20001),
        -geometric(-997, 996, 2),             # -7.5e-301 to -2e300
        geometric(0, 996, 4),                 # 1 to 2e300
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


# The physics layer's spectra: (name, Michel parameters, masses and alpha
# as keywords of physical_param, terms, aldp).
_MASSES = dict(m_e=0.51099895000, m_mu=105.6583755, alpha=1 / 137.035999084)
_SECOND = ("ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1", "fffi",
           "f3ns", "f3ss", "ffsp", "ffvp", "fahe")
SPECTRA = (
    ("born", (0.75, 0.0, 1.0, 0.75), _MASSES, ("ffm0",), None),
    ("first-order", (0.75, 0.0, 1.0, 0.75), _MASSES, ("ffm0", "ffm1"), None),
    ("second-order", (0.75, 0.0, 1.0, 0.75), _MASSES, _SECOND, 0.0),
    ("michel-off", (0.7, 0.1, -0.9, 0.8), dict(m_e=0.02, m_mu=1.0, alpha=0.02),
     ("ffm0", "ffm1", "ffl2", "fnl2", "fahe"), None),
    ("massless-first", (0.75, 0.0, 1.0, 0.75), _MASSES, ("fff0", "fff1", "ffs0"), None),
)
# (polarization, charge) of the density, the tables and the events.
_MUONS = ((1.0, -1), (-0.5, +1), (0.0, -1))
_SEEDS = (1, 20261225)
_EVENTS = 20000


def _spectrum(michel, masses, terms, aldp):
    from kolvex_spectrum import Spectrum, physical_param

    param = physical_param(*michel, **masses)
    if terms == ("fff0", "fff1", "ffs0"):
        # The massless terms read aem2 = 0 and a small x0 of their own.
        param = param.copy()
        param[4], param[7] = 0.0, 1e-6
    return Spectrum(param, list(terms), aldp=aldp)


def _series_length(x: float) -> int:
    """The number of terms the dilogarithm's series x + x^2/4 + ... sums at
    x before its term falls to the tolerance 1e-16, in the library's order of
    operations (plain doubles: the same on every machine)."""
    a, an, n = 1.0, 0.0, 0
    while True:
        an += 1.0
        a *= x
        n += 1
        if a / (an * an) - 1e-16 <= 0.0:
            return n


def series_points() -> np.ndarray:
    """x in (0, 1) where the polylogarithms of x and 1 - x change branch or
    sum their longest series: around 0.5 (spence sums its series at x up to
    0.5 and at 1 - x above, trilog and s12 reflect there), densely near 0.5
    where the series is longest, and at x and 1 - x on both sides of each
    x_n, the first double at which the series sums more than n terms (found
    by bisection), so that either side of every length is held."""
    parts = [0.5 + np.arange(-64, 65) * np.spacing(0.5), np.linspace(0.45, 0.55, 2001)]
    steps = np.arange(-16, 17)
    for n in range(1, 48):
        lo, hi = 0.0, 0.6
        if _series_length(hi) <= n:
            break
        while np.nextafter(lo, 1.0) < hi:
            mid = 0.5 * (lo + hi)
            if _series_length(mid) > n:
                hi = mid
            else:
                lo = mid
        parts += [hi + steps * np.spacing(hi), (1.0 - hi) + steps * np.spacing(1.0 - hi)]
    return np.unique(np.concatenate(parts))


def physics_fingerprints() -> dict:
    out = {}
    series_x = series_points()
    for name, michel, masses, terms, aldp in SPECTRA:
        s = _spectrum(michel, masses, terms, aldp)
        x0 = float(s.param[7])
        tail = 1.0 - geometric(-40, -2, 8)   # 1 - 9.1e-13 to 1 - 0.44
        x = np.concatenate([np.linspace(0.0, 1.0, 20001), x0 + geometric(-47, -2, 6),
                            tail, [x0, np.nextafter(x0, 1.0), np.nextafter(1.0, 0.0), 1.0]])
        x = x[(x >= x0) & (x <= 1.0)]
        cos = np.linspace(-1.0, 1.0, 41)
        edges = np.concatenate([[x0, x0 + 1e-9, x0 + 1e-3], np.linspace(x0 + 0.01, 0.99, 60),
                                [0.999, 1.0 - 1e-9, 1.0]])
        cos_edges = np.linspace(-1.0, 1.0, 9)
        records = {
            "sums": lambda: np.stack(s.evaluate(x)),
            "terms": lambda: s.terms(x),
            "bins": lambda: np.stack(s.integrate(edges)),
            "series": lambda: s.terms(series_x[(series_x > x0) & (series_x < 1.0)]),
            "series_sums": lambda: np.stack(
                s.evaluate(series_x[(series_x > x0) & (series_x < 1.0)])),
        }
        for k, (p, q) in enumerate(_MUONS):
            records[f"density{k}"] = (lambda p=p, q=q: s.density(x[:, None], cos[None, :], p, q))
            records[f"table{k}"] = (lambda p=p, q=q: s.integrate(edges[::4], cos_edges, p, q))
            for seed in _SEEDS:
                records[f"events{k}.{seed}"] = (
                    lambda p=p, q=q, seed=seed: np.stack(s.sample(
                        _EVENTS, polarization=p, charge=q, rng=seed)))
        with np.errstate(all="ignore"):
            for record, make in records.items():
                out[f"{name}:{record}"] = hashlib.sha256(_bytes(make())).hexdigest()
    return out


def _compare(stored_path, fp, what) -> list:
    stored = dict(line.split() for line in stored_path.read_text().splitlines())
    moved = sorted(n for n in stored.keys() | fp.keys() if stored.get(n) != fp.get(n))
    for n in moved:
        print(f"{n}: values moved", file=sys.stderr)
    print(f"{len(fp) - len(moved)} of {len(stored)} {what} bit-identical")
    return moved


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the stored hashes")
    ap.add_argument("--write", action="store_true", help="rewrite the stored hashes")
    ap.add_argument("--add", action="store_true",
                    help="record the functions and records that have no stored hash yet, "
                         "leaving every stored one as it is")
    ap.add_argument("--only", choices=("functions", "physics"),
                    help="one of the two fingerprints (default: both)")
    args = ap.parse_args()
    parts = []
    if args.only != "physics":
        parts.append((STORED, fingerprints(), "functions"))
    if args.only != "functions":
        parts.append((STORED_PHYSICS, physics_fingerprints(), "physics records"))
    moved = []
    for path, fp, what in parts:
        text = "".join(f"{name} {h}\n" for name, h in sorted(fp.items()))
        if args.add:
            stored = dict(line.split() for line in path.read_text().splitlines())
            new = {n: h for n, h in fp.items() if n not in stored}
            path.write_text("".join(f"{n} {h}\n" for n, h in sorted({**stored, **new}.items())))
            print(f"{len(new)} new {what} recorded: {', '.join(sorted(new)) or 'none'}")
        elif args.write:
            path.write_text(text)
        elif args.check:
            moved += _compare(path, fp, what)
        else:
            sys.stdout.write(text)
    return 1 if moved else 0


if __name__ == "__main__":
    sys.exit(main())
