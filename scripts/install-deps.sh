#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any of them is missing. Uses sudo only when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libomniorb4-dev omniidl omniorb-idl omniorb omniorb-nameserver libcos4-dev
  libboost-dev libgtest-dev libcli11-dev
  gnuplot-nox iproute2 procps
  libmujoco-dev liburdfdom-dev liburdfdom-tools libtinyxml2-dev libyaml-cpp-dev
  libosmesa6-dev ffmpeg
  dpkg-dev fakeroot file lintian help2man mmdebstrap
  clang-format git
  nlohmann-json3-dev chromium libjs-three
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The console's page libraries and its browser tests come from npm; a
# machine without node gets Debian's (a node of the image's own stays).
command -v node > /dev/null && command -v npm > /dev/null || missing+=(nodejs npm)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The versions pinned in console/package-lock.json, installed again when
# the lock file changed since the last install.
console=$(cd "$(dirname "$0")/../console" && pwd)
if ! cmp -s "$console/package-lock.json" "$console/node_modules/.installed-lock.json" 2> /dev/null; then
  echo "installing the console's npm packages (npm ci in $console)"
  (cd "$console" && npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
