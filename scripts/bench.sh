#!/usr/bin/env bash
# One command per benchmark: sets up, builds, starts a virtual screen of its
# own and runs the benchmark with the module on its path.
#
#   bash scripts/bench.sh soak [--minutes 10] [--api tuongtaccheo|traodoisub] [--keep]
#   bash scripts/bench.sh startup [RUNS]
#   bash scripts/bench.sh worker
#   bash scripts/bench.sh webdriver [ROUNDS]
#
# Further arguments go to the benchmark (`bash scripts/bench.sh soak --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-}
case "$name" in
  soak | startup | worker | webdriver) shift ;;
  *) sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac
bash scripts/setup.sh
if [ "$name" = webdriver ]; then
  bash scripts/build.sh tavix_core  # the benchmark builds its own program on top
else
  bash scripts/build.sh tavix
fi

source scripts/xvfb.sh

PYTHONPATH="$PWD/build/python:$PWD/python:$PWD/tests${PYTHONPATH:+:$PYTHONPATH}" \
  ${PYTHON:-python3} "scripts/bench_$name.py" "$@"
