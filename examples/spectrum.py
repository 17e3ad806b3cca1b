"""The Born spectrum of polarized muon decay, F(x) and G(x), over a grid of
the reduced electron energy x, for the Standard Model's Michel parameters."""
import kolvex

# rho, eta, xi, delta; then (m_e/m_mu)^2, L, the coupling factor, x0, and
# three slots no function reads.  Massless here: x0 = 0, (m_e/m_mu)^2 = 0.
PARAM = [0.75, 0.0, 1.0, 0.75, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]


def main():
    print(f"{'x':>6} {'F0(x)':>12} {'G0(x)':>12}")
    for i in range(21):
        x = i / 20
        print(f"{x:6.2f} {kolvex.fff0(x, PARAM):12.8f} {kolvex.ggg0(x, PARAM):12.8f}")


if __name__ == "__main__":
    main()
