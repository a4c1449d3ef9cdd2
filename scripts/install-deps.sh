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
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
