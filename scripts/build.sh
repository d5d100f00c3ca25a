#!/usr/bin/env bash
# Developer build in the tree: build/ holds the extension module (build/python)
# and the C++ unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build build
