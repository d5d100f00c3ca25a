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

# one dpkg-query for all of them; a package it does not know is missing too
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  grep -qxF "$p install ok installed" <<<"$installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

PY=${PYTHON:-python3}
# one Python process asks for every package (a `pip show` each costs seconds)
pyout=$("$PY" - "${PY_PACKAGES[@]}" <<'PYEOF'
import importlib.metadata, sys
def present(name):
    try:
        importlib.metadata.distribution(name)
        return True
    except importlib.metadata.PackageNotFoundError:
        return False
print(" ".join(name for name in sys.argv[1:] if not present(name)))
PYEOF
)
read -r -a pymissing <<<"$pyout"
if ((${#pymissing[@]})); then
  echo "setup: pip installing ${pymissing[*]}"
  "$PY" -m pip install -q --disable-pip-version-check "${pymissing[@]}"
fi
