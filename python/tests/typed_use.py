"""Typed code as a user writes it: mypy --strict must accept it against the
installed package's stub, and must find that stub by itself."""
from collections.abc import Sequence

import numpy as np
import numpy.typing as npt

import vantra
from vantra import IPMath, IPUtilities, NPRIP
from vantra.calibration import IQCalibration, ToneRound, calibrate_iq


def check(hosts: list[str], more: Sequence[str], raw: tuple[bytes, ...]) -> list[float]:
    reports: list[IPUtilities.PingReport] = IPUtilities.CheckReachability(hosts)
    reports += IPUtilities.CheckReachability(more)
    reports += IPUtilities.CheckReachability(raw)

    def show(index: int, report: IPUtilities.PingReport) -> None:
        print(index, report.Outcome)

    reports += IPUtilities.CheckReachability(hosts, on_report=show)
    services = IPUtilities.CheckService(hosts, 5025, on_report=lambda i, r: print(i, r.Outcome))
    assert len(services) == len(hosts)
    outcome: IPUtilities.PingOutcome = IPUtilities.CheckReachability("127.0.0.1")
    assert outcome in (IPUtilities.PingOutcome.Reachable, IPUtilities.PingOutcome.NoReply)
    first: IPUtilities.PingReport = IPUtilities.Report(hosts[0])
    error = first.LastError
    sender: str = error.Sender if error is not None else ""
    assert IPUtilities.Ping(sender) or repr(first)
    return [report.RoundTrip for report in reports]


def design(points: list[float], wanted: npt.NDArray[np.complex128]) -> npt.NDArray[np.complex128]:
    fit: IPMath.FIRFit = IPMath.CreateFIRFit(1e6, 15, wanted, points, W=[1.0] * len(points),
                                             Lambda=1e-6)
    taps = IPMath.CreateFIRFilter(1e6, 15, wanted, points)
    response = IPMath.CalculateFIRResponse(1e6, fit.Taps, points)
    assert fit.MaxError >= 0 and taps.shape == response.shape
    return response


def numbers() -> float:
    version: str = vantra.__version__
    assert version == vantra.hwmath_version
    return (IPMath.CalculateBeta(0, 20, 0) + IPMath.CalculateTheta(0.0, 0.0, 0.0)
            + NPRIP.CalculateFinalPhase(0, 0, -30, -20))


def calibrate(tones: list[float]) -> float:
    def triple(f: float) -> tuple[float, float, float]:
        return (0.0, 0.1, 3.0 + f)

    def image(f: float, coefficient: complex) -> np.float64:
        return np.float64(-40.0 + abs(coefficient))

    c: IQCalibration = calibrate_iq(1e6, 11, tones, triple, image, reading_noise=0.02,
                                    reading_step=0.01, rounds=2)
    last: ToneRound = c.History[0][-1]
    taps: npt.NDArray[np.complex128] = c.Taps
    assert taps.shape == c.Wanted.shape or last.setting is None
    return c.WorstImageRejection + c.OpenLoop.WorstImageRejection + last.step
