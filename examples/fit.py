"""Fit of the Michel parameters rho and xi to a histogram in x and cos(theta).

    python examples/fit.py

The expected content of each bin is the integral of the decay density
F + P cos(theta) G over the bin (Spectrum.integrate with cos_edges), with the
Born terms and the first-order correction (ffm0 + ffm1, ggm0 + ggm1) at the
muon's own masses.  A pseudo-measurement with Poisson counts (fixed seed) is
made at rho = 0.75, xi = 1; since F is affine in rho and G linear in xi (delta
held at 0.75), the expected contents are A + rho B + xi C, and the weighted
least-squares fit is linear: no iteration, no fitting library.
"""
import numpy as np

from kolvex_spectrum import Spectrum

AEM2 = 2.3390104370557225e-05
R = AEM2 ** 0.5
X0 = 2 * R / (1 + R * R)
COUPLING = 1 / 137.035999084 / (2 * np.pi)
TERMS = ("ffm0", "ffm1")
POLARIZATION = 0.9
EVENTS = 2e7


def table(rho, xi, edges, cos_edges):
    """The integrals of the density over the bins at these Michel parameters."""
    param = [rho, 0.0, xi, 0.75, AEM2, np.log(1 / AEM2), COUPLING, X0, 0, 0, 0]
    return Spectrum(param, TERMS).integrate(edges, cos_edges, POLARIZATION, -1)


def main():
    edges = np.linspace(0.3, 1.0, 36)       # the low end lies below the acceptance
    cos_edges = np.linspace(-1.0, 1.0, 11)
    a = table(0.0, 0.0, edges, cos_edges)
    b = table(1.0, 0.0, edges, cos_edges) - a
    c = table(0.0, 1.0, edges, cos_edges) - a
    truth = a + 0.75 * b + 1.0 * c
    norm = EVENTS / truth.sum()
    counts = np.random.default_rng(17).poisson(truth * norm)

    # Minimise sum (counts - norm (a + rho b + xi c))^2 / counts.
    w = 1 / np.sqrt(np.maximum(counts, 1)).ravel()
    design = np.column_stack([norm * b.ravel() * w, norm * c.ravel() * w])
    target = (counts - norm * a).ravel() * w
    (rho, xi), *_ = np.linalg.lstsq(design, target, rcond=None)
    cov = np.linalg.inv(design.T @ design)
    chi2 = np.sum((target - design @ [rho, xi]) ** 2)
    ndf = counts.size - 2
    print(f"{counts.size} bins, {counts.sum()} events")
    print(f"rho = {rho:.5f} +- {np.sqrt(cov[0, 0]):.5f}   (generated 0.75)")
    print(f"xi  = {xi:.5f} +- {np.sqrt(cov[1, 1]):.5f}   (generated 1)")
    print(f"chi2 / ndf = {chi2:.1f} / {ndf}")


if __name__ == "__main__":
    main()
