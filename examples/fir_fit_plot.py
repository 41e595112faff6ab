#!/usr/bin/python3
"""A narrow-band equaliser designed with IPMath.CreateFIRFit, drawn into a PNG
of five panels: the wanted response and the recommended (regularised) fit,
the equalised path (channel × filter), its group delay, the error per point,
and CreateFIRFilter against CreateFIRFit without and with Lambda over the
whole band. The figures that docs/fir-fit.md quotes come from figures().

    PYTHONPATH=build/python/python/package examples/fir_fit_plot.py [out.png]

Needs the vantra module (configure with -DVANTRA_PYTHON=ON) and matplotlib
(python3-matplotlib); without matplotlib it prints the figures and stops.
"""
import argparse

import numpy as np

from vantra import IPMath

FS = 1000.0
N_TAPS = 16
BAND = 0.1 * FS  # the equaliser is wanted over 0 … 100 of 1000
DELAY = 7.5      # samples, so that the equaliser can be causal about tap 0


def channel(f):
    """A measured channel: an echo of 0.45 after 2.2 samples and a gain slope."""
    return (1 + 0.45 * np.exp(-2j * np.pi * f * 2.2 / FS)) * (1 - 0.8 * f / FS)


def design():
    """The points, their weights and the three designs."""
    F = np.linspace(0.0, BAND, 64)
    # Invert the channel in band and delay by DELAY samples from the centre tap.
    H = np.exp(-2j * np.pi * F * (DELAY - (N_TAPS - 1) // 2) / FS) / channel(F)
    # The band's upper fifth matters less: it is where the channel rolls off.
    W = np.where(F > 0.8 * BAND, 0.25, 1.0)
    plain = IPMath.CreateFIRFit(FS, N_TAPS, H, F, W=W)
    regularised = IPMath.CreateFIRFit(FS, N_TAPS, H, F, W=W, Lambda=1e-6)
    normal = IPMath.CreateFIRFilter(FS, N_TAPS, H, F)
    return F, H, W, plain, regularised, normal


def narrow_bench_rank(n_taps):
    """The rank of the fit of the speed table's narrow design (bench/FIRFitBench.cpp):
    a delay of 3.3 samples with a gain tilt, at 4·n_taps points over 0 … 0.1·fs."""
    F = 0.1 * FS * np.arange(4 * n_taps) / (4 * n_taps)
    phi = -2 * np.pi * F * 3.3 / FS
    H = (1 + F / (2 * FS)) * (np.cos(phi) + 1j * np.sin(phi))
    return IPMath.CreateFIRFit(FS, n_taps, H, F).Rank


def figures():
    """Every figure of this design that the documentation gives, by name, and
    the ranks of the speed table's narrow designs."""
    F, H, W, plain, regularised, normal = design()
    outside = np.concatenate([np.linspace(-FS / 2, 0.0, 4001), np.linspace(BAND, FS / 2, 4001)])

    def peak_db(taps):
        return float(20 * np.log10(np.max(np.abs(IPMath.CalculateFIRResponse(FS, taps, outside)))))

    normal_error = IPMath.CalculateFIRResponse(FS, normal, F) - H
    return {
        "channel_droop_db": float(-20 * np.log10(np.abs(channel(BAND) / channel(0.0)))),
        "plain_max_error": plain.MaxError,
        "plain_rms_error": plain.RmsError,
        "plain_tap_norm": float(np.linalg.norm(plain.Taps)),
        "plain_outside_db": peak_db(plain.Taps),
        "weight_sum": float(np.sum(W)),
        "regularised_max_error": regularised.MaxError,
        "regularised_rms_error": regularised.RmsError,
        "tap_norm_ratio": float(np.linalg.norm(plain.Taps) / np.linalg.norm(regularised.Taps)),
        "regularised_tap_norm": float(np.linalg.norm(regularised.Taps)),
        "regularised_outside_db": peak_db(regularised.Taps),
        "normal_max_error": float(np.max(np.abs(normal_error))),
        "narrow_rank_256": narrow_bench_rank(256),
        "narrow_rank_1024": narrow_bench_rank(1024),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", nargs="?", default="fir_fit.png", help="the PNG to write")
    out = parser.parse_args().out
    F, H, W, plain, regularised, normal = design()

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

    fig, (top, equalised, delay, middle, bottom) = plt.subplots(
        5, 1, figsize=(10, 17), constrained_layout=True)
    hz = "frequency (Hz, fs = 1000 Hz)"

    def legend(axes, handles=None, labels=None):
        # Beside the panel, never over its data.
        if handles is None:
            handles, labels = axes.get_legend_handles_labels()
        axes.legend(handles, labels, loc="upper left", bbox_to_anchor=(1.1, 1.0),
                    fontsize="small")

    designs = ((regularised.Taps, "C2", "CreateFIRFit, Lambda 1e-6 (recommended)"),
               (plain.Taps, "C0", "CreateFIRFit, no Lambda"),
               (normal, "C3", "CreateFIRFilter"))

    # Top: the recommended design against what was wanted.
    fitted = H + regularised.Residual
    top.plot(F, 20 * np.log10(np.abs(H)), "k-", lw=3, alpha=0.35, label="wanted |H|")
    top.plot(F, 20 * np.log10(np.abs(fitted)), "C2--", label="fitted |R|")
    top.set_ylabel("magnitude (dB)")
    top.set_xlabel(hz)
    phase = top.twinx()
    phase.plot(F, np.unwrap(np.angle(H)), "k-", lw=3, alpha=0.15, label="wanted phase")
    phase.plot(F, np.unwrap(np.angle(fitted)), "C1:", label="fitted phase")
    phase.set_ylabel("phase (rad)")
    top.set_title(f"The recommended design: {N_TAPS} taps fitted to 64 points in 0.1·fs, "
                  f"Lambda = 1e-6\n(Condition {regularised.Condition:.2g}, "
                  f"MaxError {regularised.MaxError:.1e})")
    lines, names = top.get_legend_handles_labels()
    more, more_names = phase.get_legend_handles_labels()
    legend(top, lines + more, names + more_names)

    # The equalised path, channel × filter: flat at 0 dB in band is the aim.
    near = np.linspace(0.0, 1.5 * BAND, 601)
    equalised.plot(near, 20 * np.log10(np.abs(channel(near))), "k-", lw=3, alpha=0.35,
                   label="channel alone")
    for taps, colour, label in designs[:2]:
        path = channel(near) * IPMath.CalculateFIRResponse(FS, taps, near)
        equalised.plot(near, 20 * np.log10(np.abs(path)), colour + "-", label=label)
    equalised.axvspan(0, BAND, color="0.93", label="fitted band")
    equalised.set_ylim(-4, 4)
    equalised.set_ylabel("|channel × filter| (dB)")
    equalised.set_xlabel(hz)
    equalised.set_title("The equalised path")
    legend(equalised)

    # Group delay, -dφ/dω, of the equalised path in samples from tap 0: the
    # aim is DELAY in band.
    omega = 2 * np.pi * near / FS
    centre = (N_TAPS - 1) // 2
    for taps, colour, label in designs[:2]:
        path = channel(near) * IPMath.CalculateFIRResponse(FS, taps, near)
        tau = -np.gradient(np.unwrap(np.angle(path)), omega) + centre
        delay.plot(near, tau, colour + "-", label=label)
    delay.plot(near, -np.gradient(np.unwrap(np.angle(channel(near))), omega), "k-", lw=3,
               alpha=0.35, label="channel alone")
    delay.axhline(DELAY, color="k", lw=0.8, ls=":", label=f"aim: {DELAY} samples")
    delay.axvspan(0, BAND, color="0.93")
    delay.set_ylim(-2, 12)
    delay.set_ylabel("group delay (samples, 1 ms each)")
    delay.set_xlabel(hz)
    delay.set_title("Group delay of the equalised path, from tap 0")
    legend(delay)

    middle.semilogy(F, np.abs(regularised.Residual), "C2.-", label=designs[0][2])
    middle.semilogy(F, np.abs(plain.Residual), "C0.-", label=designs[1][2])
    middle.semilogy(F, np.abs(IPMath.CalculateFIRResponse(FS, normal, F) - H), "C3.-",
                    label="CreateFIRFilter")
    middle.axvspan(0.8 * BAND, BAND, color="0.9", label="weight 0.25")
    middle.set_ylabel("|R(F) − H| per point (linear)")
    middle.set_xlabel(hz)
    middle.set_title("The error at each point")
    legend(middle)

    everywhere = np.linspace(-FS / 2, FS / 2, 1001)
    for taps, colour, label in designs:
        response = IPMath.CalculateFIRResponse(FS, taps, everywhere)
        bottom.plot(everywhere, 20 * np.log10(np.abs(response)), colour + "-",
                    label=f"{label}:\nin-band rms {rms(taps):.1e}, |taps| "
                          f"{np.linalg.norm(taps):.1e}")
    bottom.axvspan(0, BAND, color="0.9", label="fitted band")
    bottom.set_ylabel("|R| (dB)")
    bottom.set_xlabel(hz)
    bottom.set_title("The filters over the whole band")
    legend(bottom)
    fig.savefig(out, dpi=80)
    print("wrote", out)


if __name__ == "__main__":
    main()
