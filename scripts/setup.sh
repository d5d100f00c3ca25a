#!/usr/bin/env bash
# Installs what the program, its build and its tests need: Debian packages
# through apt-get and Python packages through pip. Installs only what is
# missing, so a second run is quick.
set -euo pipefail

APT_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libicu-dev
  libgtest-dev libgmock-dev
  python3-dev tk-dev
  chromium chromium-driver
  xvfb xauth x11-utils xdotool
)
PY_PACKAGES=(pybind11 scikit-build-core sv-ttk pytest pytest-rerunfailures)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

PY=${PYTHON:-python3}
pymissing=()
for p in "${PY_PACKAGES[@]}"; do
  "$PY" -m pip show -q "$p" >/dev/null 2>&1 || pymissing+=("$p")
done
if ((${#pymissing[@]})); then
  echo "setup: pip installing ${pymissing[*]}"
  "$PY" -m pip install -q --disable-pip-version-check "${pymissing[@]}"
fi
