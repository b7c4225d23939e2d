#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tandrel need.
# Quiet and idempotent: on a machine that has them all it installs nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang clang-format libclang-rt-14-dev lld
  libc++-14-dev libc++abi-14-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins
  libicu-dev libplist-dev nlohmann-json3-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libleveldb-dev libsnappy-dev icnsutils python3 zlib1g-dev
  xvfb xauth fonts-dejavu-core
)

# One query for all of them: run.sh starts with this on every run.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" { printf "%s ", $1 }' || true) "
missing=()
for p in "${PACKAGES[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
