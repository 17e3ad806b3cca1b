"""The electron energy spectrum of polarized muon decay: the Born F(x) and
G(x) with electron-mass terms, and the same with the complete first-order QED
correction added, over a grid of the reduced electron energy x.

Prints an aligned table and, if matplotlib is installed, writes a PNG plot:
the first-order spectrum against the Born one, the ratio of their F and the
asymmetry of the mu- decay density.
"""
import argparse
import sys

import kolvex
from kolvex_spectrum import Spectrum, physical_param

# rho, eta, xi, delta of the Standard Model; (m_e/m_mu)^2; the large
# logarithm L = ln(m_mu^2/m_e^2); the coupling factor alpha/(2 pi); x0, the
# lower end of x = E / W (2 r / (1 + r^2), r = m_e/m_mu); three zeros.
PARAM = list(physical_param())


def spectrum(xs):
    """Rows (x, F0, G0, F0 + F1, G0 + G1) at the points xs."""
    rows = []
    for x in xs:
        f0 = kolvex.ffm0(x, PARAM)
        g0 = kolvex.ggm0(x, PARAM)
        rows.append((x, f0, g0, f0 + kolvex.ffm1(x, PARAM), g0 + kolvex.ggm1(x, PARAM)))
    return rows


def grid(xmin, xmax, points):
    if points == 1:
        return [xmin]
    step = (xmax - xmin) / (points - 1)
    return [xmin + i * step for i in range(points)]


def print_table(rows, out=sys.stdout):
    print(f"{'x':>8} {'F Born':>12} {'G Born':>12} {'F 1st order':>12} {'G 1st order':>12}",
          file=out)
    for x, f0, g0, f1, g1 in rows:
        print(f"{x:8.4f} {f0:12.6f} {g0:12.6f} {f1:12.6f} {g1:12.6f}", file=out)


def plot(xmin, xmax, path):
    """Write the plot to path; False if matplotlib is missing."""
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")
    from kolvex_spectrum.plotting import plot_spectrum

    fig = plot_spectrum(Spectrum(physical_param(), ["ffm0", "ffm1"]), xmin=xmin, xmax=xmax)
    fig.savefig(path, dpi=120)
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("--xmin", type=float, default=0.02,
                        help="first point of the grid (default 0.02)")
    parser.add_argument("--xmax", type=float, default=0.98,
                        help="last point of the grid (default 0.98)")
    parser.add_argument("--points", type=int, default=25,
                        help="number of grid points (default 25)")
    parser.add_argument("-o", "--output", default="spectrum.png",
                        help="path of the PNG plot (default spectrum.png)")
    parser.add_argument("--no-plot", action="store_true", help="print the table only")
    args = parser.parse_args(argv)
    if args.points < 1:
        parser.error("--points must be at least 1")

    print_table(spectrum(grid(args.xmin, args.xmax, args.points)))
    if args.no_plot:
        return 0
    if plot(args.xmin, args.xmax, args.output):
        print(f"plot written to {args.output}")
    else:
        print("matplotlib is not installed: no plot written. "
              "Install it with  python -m pip install \".[plot]\"")
    return 0


if __name__ == "__main__":
    sys.exit(main())
