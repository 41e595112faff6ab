# The API reference from the public headers: any Doxygen warning fails, an
# undocumented public member included.
set -euo pipefail
cmake --workflow --preset docs
