#!/usr/bin/env bash
# The Debian packages, checked as CI checks them: made by CPack from the
# release build (no second build), checked by lintian (no error allowed),
# unpacked into a scratch root with dpkg-deb -x, and the unpacked controller
# program and rtc run from there with no library path set. Then the runtime
# package on a clean Debian root: the root made by mmdebstrap (variant apt)
# from the apt sources this machine is configured with, the package
# installed there by apt alone (its dependencies, no recommended packages),
# and tabrimon-demo run in that root, in network and process namespaces of
# its own, until it has left its plots and its video.
#
# The clean root is kept between runs in $TABRIMON_ROOT_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/tabrimon/clean-root), under a key made of the
# suite, the architecture and the text of the apt sources: it is made again
# when any of them changes. The cached root stays as mmdebstrap left it;
# each run installs into a copy of it, and keeps the packages apt fetched
# in the cache (apt-get autoclean drops those that the sources no longer
# offer). Needs root (chroot, namespaces) and mmdebstrap.
#
# Usage: scripts/package-check.sh [BUILD_DIR]   (default build/release, built)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/release}
[[ $build = /* ]] || build=$root/$build
packages=$build/packages
scratch=$(mktemp -d /tmp/tabrimon-package-check.XXXXXX)
clean_root=$build/package-check-root
controller_pid=
cleanup() {
  if [ -n "$controller_pid" ]; then
    kill -TERM "$controller_pid" 2> /dev/null || true
    wait "$controller_pid" 2> /dev/null || true
  fi
  rm -rf "$scratch" "$clean_root"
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
help=$("$bin/rtc" --help)
grep -q "  connect" <<< "$help" || fail "rtc --help lists no verbs"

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
cd "$root"

echo "== the runtime package on a clean Debian root"
runtime_deb=$(printf '%s\n' "${debs[@]}" | grep '/tabrimon_[^/]*\.deb$') || fail "no runtime package among ${debs[*]}"
[ "$(id -u)" -eq 0 ] || fail "the clean-root check needs root (chroot and namespaces)"
command -v mmdebstrap > /dev/null || fail "mmdebstrap is missing (scripts/install-deps.sh installs it)"
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# The apt sources as apt itself finds them: the main list and the parts
# folder from apt's configuration, the parts' *.list and *.sources files.
eval "$(apt-config shell source_list Dir::Etc::sourcelist/f source_parts Dir::Etc::sourceparts/d)"
sources=()
if [ -n "${source_list:-}" ] && grep -qv '^[[:space:]]*\(#\|$\)' "$source_list" 2> /dev/null; then
  sources+=("$source_list")
fi
source_parts=${source_parts%/}
for f in "${source_parts:-/nonexistent}"/*.list "${source_parts:-/nonexistent}"/*.sources; do
  [ -f "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || fail "this machine has no apt sources to make a root from"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || fail "no VERSION_CODENAME in /etc/os-release: cannot tell the suite"
arch=$(dpkg --print-architecture)
cache=${TABRIMON_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tabrimon/clean-root}
key=$( { echo "$suite $arch apt"; cat "${sources[@]}"; } | sha256sum | cut -c1-16)
base=$cache/$suite-$arch-$key
mkdir -p "$cache"
exec 9> "$cache/lock"
flock 9
start=$(now)
if [ -f "$base/complete" ]; then
  echo "clean root: cached in $base ($suite, $arch; sources: ${sources[*]})"
else
  echo "clean root: made by mmdebstrap --variant=apt $suite from ${sources[*]}"
  rm -rf "$cache"/*-*-*/
  mkdir -p "$base/archives/partial"
  mmdebstrap --variant=apt --architectures="$arch" "$suite" "$base/root" "${sources[@]}" \
    > "$scratch/mmdebstrap.log" 2>&1 || { tail -n 30 "$scratch/mmdebstrap.log"; rm -rf "$base"; fail "mmdebstrap failed"; }
  touch "$base/complete"
fi
rm -rf "$clean_root"
cp -a --reflink=auto "$base/root" "$clean_root"
echo "clean root ready in $(since "$start")"

# in_root [UNSHARE_OPTION]... -- CMD...: CMD in the clean root, in a mount
# namespace of its own (with /proc, a fresh /dev/shm and the package cache
# mounted there), and in whatever namespaces the options add.
in_root() {
  local options=() net=0
  while [ "$1" != -- ]; do
    [ "$1" != --net ] || net=1
    options+=("$1")
    shift
  done
  shift
  unshare --mount --propagation private "${options[@]}" -- bash -c '
    set -e
    r=$1 archives=$2 net=$3
    shift 3
    [ "$net" = 0 ] || ip link set lo up
    mount -t proc proc "$r/proc"
    mount -t tmpfs tmpfs "$r/dev/shm"
    mount --bind "$archives" "$r/var/cache/apt/archives"
    exec chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"' in_root "$clean_root" "$base/archives" "$net" "$@"
}

start=$(now)
cp "$runtime_deb" "$clean_root/tmp/"
cp /etc/resolv.conf "$clean_root/etc/resolv.conf"
# No service of an installed package is started in the root.
printf '#!/bin/sh\nexit 101\n' > "$clean_root/usr/sbin/policy-rc.d"
chmod 755 "$clean_root/usr/sbin/policy-rc.d"
in_root -- sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/$(basename "$runtime_deb") \
  && apt-get autoclean -qq" > "$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; fail "apt could not install $(basename "$runtime_deb") on the clean root"; }
rm "$clean_root/usr/sbin/policy-rc.d" "$clean_root/tmp/$(basename "$runtime_deb")"
echo "apt installed $(basename "$runtime_deb") and $(grep -c '^Setting up ' "$scratch/apt.log") packages in $(since "$start")"

start=$(now)
mkdir -p "$clean_root/root/demo"
in_root --net --pid --fork -- sh -c 'cd /root/demo && exec tabrimon-demo --scenario wave' \
  > "$scratch/demo.log" 2>&1 || { tail -n 30 "$scratch/demo.log"; fail "tabrimon-demo failed on the clean root"; }
run_dir=$(ls -d "$clean_root"/root/demo/runs/*/ | head -n 1)
for f in plots/arm1.png plots/arm2.png plots/base.png robot.mp4 head-01.png; do
  [ -s "$run_dir/$f" ] || { cat "$scratch/demo.log"; fail "tabrimon-demo left no $f on the clean root"; }
done
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of default=noprint_wrappers=1:nokey=1 "$run_dir/robot.mp4")
[ "${frames:-0}" -ge 30 ] || fail "the demo's video holds ${frames:-no} frames"
echo "tabrimon-demo --scenario wave ran on the clean root in $(since "$start"): plots, and a video of $frames frames"
echo "packages: ${debs[*]}"
