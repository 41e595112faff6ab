#!/usr/bin/python3
"""A narrow-band equaliser designed with IPMath.CreateFIRFit, drawn into a PNG
of three panels: the wanted and the fitted response, the error per point, and
CreateFIRFilter against CreateFIRFit without and with Lambda over the whole
band.

    PYTHONPATH=build/python/python examples/fir_fit_plot.py [out.png]

Needs the vantra module (configure with -DVANTRA_PYTHON=ON) and matplotlib
(python3-matplotlib); without matplotlib it prints the figures and stops.
"""
import sys

import numpy as np

from vantra import IPMath

FS = 1000.0
N_TAPS = 16
BAND = 0.1 * FS  # the equaliser is wanted over 0 … 100 of 1000
DELAY = 7.5      # samples, so that the equaliser can be causal about tap 0


def channel(f):
    """A measured channel: an echo of 0.45 after 2.2 samples and a gain slope."""
    return (1 + 0.45 * np.exp(-2j * np.pi * f * 2.2 / FS)) * (1 - 0.8 * f / FS)


def main():
    F = np.linspace(0.0, BAND, 64)
    # Invert the channel in band and delay by DELAY samples from the centre tap.
    H = np.exp(-2j * np.pi * F * (DELAY - (N_TAPS - 1) // 2) / FS) / channel(F)
    # The band's upper fifth matters less: it is where the channel rolls off.
    W = np.where(F > 0.8 * BAND, 0.25, 1.0)

    plain = IPMath.CreateFIRFit(FS, N_TAPS, H, F, W=W)
    regularised = IPMath.CreateFIRFit(FS, N_TAPS, H, F, W=W, Lambda=1e-6)
    normal = IPMath.CreateFIRFilter(FS, N_TAPS, H, F)

    def rms(taps):
        error = IPMath.CalculateFIRResponse(FS, taps, F) - H
        return np.sqrt(np.sum(W * np.abs(error) ** 2) / np.sum(W))

    print(f"CreateFIRFit:               Condition {plain.Condition:.3g}, "
          f"RmsError {plain.RmsError:.3g}, MaxError {plain.MaxError:.3g}, "
          f"|taps| {np.linalg.norm(plain.Taps):.3g}")
    print(f"CreateFIRFit, Lambda 1e-6:  Condition {regularised.Condition:.3g}, "
          f"RmsError {regularised.RmsError:.3g}, MaxError {regularised.MaxError:.3g}, "
          f"|taps| {np.linalg.norm(regularised.Taps):.3g}")
    print(f"CreateFIRFilter:            weighted rms error {rms(normal):.3g}, "
          f"|taps| {np.linalg.norm(normal):.3g}")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed (python3-matplotlib): no picture")
        return

    out = sys.argv[1] if len(sys.argv) > 1 else "fir_fit.png"
    fig, (top, middle, bottom) = plt.subplots(3, 1, figsize=(8, 10), constrained_layout=True)

    fitted = H + plain.Residual
    top.plot(F, 20 * np.log10(np.abs(H)), "k-", lw=3, alpha=0.35, label="wanted |H|")
    top.plot(F, 20 * np.log10(np.abs(fitted)), "C0--", label="fitted |R|")
    top.set_ylabel("magnitude (dB)")
    top.set_xlabel("frequency (fs = 1000)")
    phase = top.twinx()
    phase.plot(F, np.unwrap(np.angle(H)), "k-", lw=3, alpha=0.15)
    phase.plot(F, np.unwrap(np.angle(fitted)), "C1:", label="fitted phase")
    phase.set_ylabel("phase (rad)")
    top.set_title(f"{N_TAPS} taps fitted to 64 points in 0.1·fs "
                  f"(Condition {plain.Condition:.2g})")
    lines = top.get_legend_handles_labels()
    more = phase.get_legend_handles_labels()
    top.legend(lines[0] + more[0], lines[1] + more[1], loc="lower left")

    middle.semilogy(F, np.abs(plain.Residual), "C0.-", label="CreateFIRFit")
    middle.semilogy(F, np.abs(regularised.Residual), "C2.-", label="CreateFIRFit, Lambda 1e-6")
    middle.semilogy(F, np.abs(IPMath.CalculateFIRResponse(FS, normal, F) - H), "C3.-",
                    label="CreateFIRFilter")
    middle.axvspan(0.8 * BAND, BAND, color="0.9", label="weight 0.25")
    middle.set_ylabel("|R(F) − H| per point")
    middle.set_xlabel("frequency (fs = 1000)")
    middle.legend(loc="lower left", bbox_to_anchor=(0.0, 0.22), fontsize="small")

    everywhere = np.linspace(-FS / 2, FS / 2, 1001)
    for taps, style, label in ((normal, "C3-", "CreateFIRFilter"),
                               (plain.Taps, "C0-", "CreateFIRFit"),
                               (regularised.Taps, "C2-", "CreateFIRFit, Lambda 1e-6")):
        response = IPMath.CalculateFIRResponse(FS, taps, everywhere)
        bottom.plot(everywhere, 20 * np.log10(np.abs(response)), style,
                    label=f"{label}: in-band rms {rms(taps):.1e}, |taps| "
                          f"{np.linalg.norm(taps):.1e}")
    bottom.axvspan(0, BAND, color="0.9")
    bottom.set_ylabel("|R| over the whole band (dB)")
    bottom.set_xlabel("frequency (fs = 1000); shaded: the fitted band")
    bottom.legend(loc="lower left", fontsize="small")
    fig.savefig(out, dpi=100)
    print("wrote", out)


main()
