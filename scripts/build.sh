#!/usr/bin/env bash
# Developer build in the tree: build/ holds the extension module (build/python)
# and the C++ unit tests. Targets given as arguments are built alone
# (`bash scripts/build.sh tavix` builds the module only).
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build build ${1:+--target "$@"}
