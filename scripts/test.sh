#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ unit tests (CTest) and the
# module's tests (pytest), the window tests on a virtual screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

ctest --test-dir build --output-on-failure -j "$(nproc)"
PYTHONPATH="$PWD/build/python:$PWD/python:$PWD/tests${PYTHONPATH:+:$PYTHONPATH}" \
  ${PYTHON:-python3} -m pytest -q tests/py "$@"
