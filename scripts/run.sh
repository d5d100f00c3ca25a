#!/usr/bin/env bash
# Sets up, installs the module and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PY=${PYTHON:-python3}
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation .
exec "$PY" -m tavix_launcher "$@"
