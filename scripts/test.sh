#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ unit tests (CTest) and the
# module's tests (pytest), the window tests on a virtual screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

source scripts/xvfb.sh

ctest --test-dir build --output-on-failure -j "$(nproc)"
PYTHONPATH="$PWD/build/python:$PWD/python:$PWD/tests${PYTHONPATH:+:$PYTHONPATH}" \
  ${PYTHON:-python3} -m pytest -q tests/py "$@"
