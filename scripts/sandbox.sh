#!/usr/bin/env bash
# Sets up, builds, and opens the window against local stand-ins of every
# outside service (see scripts/sandbox.py).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh tavix
PYTHONPATH="$PWD/build/python:$PWD/python${PYTHONPATH:+:$PYTHONPATH}" exec ${PYTHON:-python3} scripts/sandbox.py "$@"
