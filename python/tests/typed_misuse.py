"""Calls that mypy --strict must refuse against the package's stub: each line
marked "# refused" must have an error, and no other line may (check_types.py).
The module refuses each of them at run time too, with TypeError."""
from vantra import IPMath, IPUtilities

IPUtilities.CheckService("127.0.0.1", 80)  # refused
IPUtilities.CheckService(b"127.0.0.1", 80)  # refused
IPUtilities.CheckService(["127.0.0.1"], "80")  # refused
IPUtilities.Ping(["127.0.0.1"])  # refused
IPUtilities.Report(("127.0.0.1",))  # refused
IPMath.CalculateBeta("-20", 20, 0)  # refused
IPMath.CreateFIRFit(1e6, 15, [1j], [0.0], RealTaps=1)  # refused
IPMath.CreateFIRFit(1e6, 15, [1j], [0.0], Norm=1)  # refused
IPUtilities.CheckReachability(80)  # refused
