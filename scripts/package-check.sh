#!/usr/bin/env bash
# The Debian packages, checked as CI checks them: made by CPack from the
# release build (no second build), checked by lintian (no error allowed),
# unpacked into a scratch root with dpkg-deb -x, and the unpacked controller
# program and rtc run from there with no library path set.
#
# Usage: scripts/package-check.sh [BUILD_DIR]   (default build/release, built)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/release}
[[ $build = /* ]] || build=$root/$build
packages=$build/packages
scratch=$(mktemp -d /tmp/tabrimon-package-check.XXXXXX)
controller_pid=
cleanup() {
  if [ -n "$controller_pid" ]; then
    kill -TERM "$controller_pid" 2> /dev/null || true
    wait "$controller_pid" 2> /dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

echo "== packages (cpack in $build)"
rm -rf "$packages"
(cd "$build" && cpack -G DEB > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$packages"/*.deb)
[ ${#debs[@]} -eq 2 ] || fail "expected two packages, found: ${debs[*]}"
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

echo "== lintian"
for deb in "${debs[@]}"; do
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors on $(basename "$deb")"
done

echo "== unpacked into $scratch/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$scratch/root"; done
bin=$scratch/root/usr/bin
mkdir -p "$scratch/run"
cd "$scratch/run"
export -n LD_LIBRARY_PATH
version=$(sed -n 's/^project(tabrimon VERSION \([^ ]*\).*/\1/p' "$root/CMakeLists.txt")

for program in Tabrimon_controllerComp rtc; do
  [ "$("$bin/$program" --version)" = "$program $version" ] || fail "$program --version is not $version"
done
"$bin/rtc" --help | grep -q "  connect" || fail "rtc --help lists no verbs"

cp "$scratch/root/usr/share/tabrimon/config/PDgain.dat" .
RTC_MANAGER_CONFIG=/dev/null "$bin/Tabrimon_controllerComp" -o naming.enable:NO -o logger.enable:NO \
  -o corba.endpoints:127.0.0.1: > controller.out 2> controller.err &
controller_pid=$!
for _ in $(seq 100); do
  grep -q '^Port11 (name): ' controller.out && break
  kill -0 "$controller_pid" 2> /dev/null || break
  sleep 0.1
done
grep -q '^Number of Ports: 12$' controller.out || { cat controller.out controller.err >&2; fail "no port report"; }
kill -TERM "$controller_pid"
wait "$controller_pid" || fail "the controller did not end cleanly on SIGTERM"
controller_pid=
echo "the unpacked controller printed its port report; rtc answered"
echo "packages: ${debs[*]}"
