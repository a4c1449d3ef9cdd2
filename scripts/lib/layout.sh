# shellcheck shell=bash disable=SC2034  # sourced: its variables are for the script
# Where the demo finds its programs and data (sourced, not run). Two layouts:
#   a source tree: the programs in the build folder $BUILD (default
#     build/release), the data in the tree's scenarios/, config/ and models/,
#     the run folders in the tree's runs/;
#   an installation (this file in <prefix>/share/tabrimon/scripts/lib): the
#     programs in <prefix>/bin, the data in <prefix>/share/tabrimon, the run
#     folders in runs/ of the working directory.
# Sets root (the folder holding scenarios/, config/, models/ and scripts/),
# runs_dir, installed (0 or 1), prog_name and version; defines program and
# install_deps.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ -f "$root/CMakeLists.txt" ]; then
  installed=0
  build=${BUILD:-build/release}
  [[ $build = /* ]] || build=$root/$build
  runs_dir=$root/runs
  prog_name=$(basename "$0")
  [ "$prog_name" != demo.sh ] || prog_name=scripts/demo.sh
  version=$(sed -n 's/^project(tabrimon VERSION \([^ ]*\).*/\1/p' "$root/CMakeLists.txt")
else
  installed=1
  bin_dir=$(cd "$root/../../bin" && pwd)
  runs_dir=$PWD/runs
  prog_name=tabrimon-demo
  version=$(cat "$root/VERSION")
fi

# program PATH: the program that the build puts at PATH (relative to the
# build folder), or the installed program of the same name.
program() {
  if [ $installed = 1 ]; then echo "$bin_dir/$(basename "$1")"; else echo "$build/$1"; fi
}

# install_deps: the Debian packages the source tree needs; an installation
# has them through its package's dependencies.
install_deps() {
  [ $installed = 1 ] || "$root/scripts/install-deps.sh"
}
