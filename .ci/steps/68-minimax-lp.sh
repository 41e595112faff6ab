# The minimax fit's reference optima: each design's linear program solved
# again must reproduce the bounds committed in hwmath/tests/data/, which the
# C++ test holds the fit to. One solver thread; about 40 s.
set -euo pipefail
OMP_NUM_THREADS=1 /usr/bin/python3 hwmath/tests/data/make_fir_fit_minimax.py \
  --check hwmath/tests/data/fir_fit_minimax.txt
