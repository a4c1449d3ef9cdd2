#!/usr/bin/env bash
# The controller built against an installed "real" SDK with our model layer
# (-DTABRIMON_SDK=real -DTABRIMON_MODEL=ours). There is no real SDK here: the
# stand-in prefix holds only an openrtm-aist.pc that points at our own layer,
# installed from this build. The build must find the middleware through that
# file alone (its libRTC, not the build tree's), and the program built so
# must print the port report.
#
# Usage: real_sdk_selection.sh CMAKE SOURCE_DIR BUILD_DIR WORK_DIR BUILD_TYPE SANITIZE TSAN
# (the build type and sanitizer settings of BUILD_DIR, whose layer is used)
set -euo pipefail
cmake=$1 source=$2 build=$3 work=$4 build_type=$5 sanitize=$6 tsan=$7

rm -rf "$work"
mkdir -p "$work/layer" "$work/stand-in/lib/pkgconfig" "$work/run"
"$cmake" --install "$build" --prefix "$work/layer" > "$work/install.log"

# The stand-in: the SDK's pkg-config file alone, naming the layer's folders.
sed "s|^prefix=.*|prefix=$work/layer|" "$work/layer/lib/pkgconfig/openrtm-aist.pc" \
  > "$work/stand-in/lib/pkgconfig/openrtm-aist.pc"

export PKG_CONFIG_PATH=$work/stand-in/lib/pkgconfig
"$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE="$build_type" -DTABRIMON_SANITIZE="$sanitize" \
  -DTABRIMON_TSAN="$tsan" -DTABRIMON_BENCHMARKS=OFF -DBUILD_TESTING=OFF -DTABRIMON_SDK=real -DTABRIMON_MODEL=ours > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
grep -q "Controller: middleware from the installed OpenRTM-aist" "$work/configure.log" ||
  { echo "configure did not choose the installed middleware" >&2; cat "$work/configure.log"; exit 1; }
if grep -q "model library from the installed OpenHRP" "$work/configure.log"; then
  echo "configure chose a real model library, asked for ours" >&2
  exit 1
fi
"$cmake" --build "$work/build" -j4 --target Tabrimon_controller Tabrimon_controllerComp \
  > "$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }

program=$work/build/launcher/Tabrimon_controllerComp
libs=$(ldd "$program")
grep -q "$work/layer/lib/libRTC.so" <<< "$libs" ||
  { echo "the program does not use the stand-in's libRTC:" >&2; echo "$libs" >&2; exit 1; }
# (grep reads a variable, not a pipe: with pipefail, grep -q leaving early
# would fail the pipeline with ldd's SIGPIPE.)
module_libs=$(ldd "$work/build/component/Tabrimon_controller.so")
grep -q "$work/layer/lib/libRTC.so" <<< "$module_libs" ||
  { echo "the module does not use the stand-in's libRTC" >&2; exit 1; }

cd "$work/run"
ASAN_OPTIONS=detect_leaks=0 RTC_MANAGER_CONFIG=/dev/null timeout 20 "$program" -o naming.enable:NO -o corba.endpoints:127.0.0.1: \
  -o logger.enable:NO > out.txt 2> err.txt &
pid=$!
for _ in $(seq 100); do
  grep -q "^Number of Ports: 12$" out.txt && break
  kill -0 $pid 2> /dev/null || break
  sleep 0.1
done
kill -TERM $pid 2> /dev/null || true
wait $pid || true
grep -q "^Number of Ports: 12$" out.txt || { echo "no port report:" >&2; cat out.txt err.txt >&2; exit 1; }
rm -rf "$work"
echo "built against the stand-in SDK with our model layer; the program reports its 12 ports"
