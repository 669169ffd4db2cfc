#!/usr/bin/env bash
# Builds the Debian package in its own build folder (BUILD_DIR JOBS WERROR): Debian's
# compiler and linker flags with every hardening feature, and every date in the package taken
# from the last commit, so that two builds of one commit give the same .deb wherever they run.
set -euo pipefail
build_dir=${1:?usage: tools/build-package.sh BUILD_DIR JOBS WERROR}
jobs=${2:-2}
werror=${3:-OFF}
cd "$(dirname "$0")/.."
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags maps the source folder (here) to "." in debug information and macros.
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
# Debian 12's dpkg leaves out the stack clash protection that later releases add. (Control
# flow protection would be compiled in but never enabled: Debian 12's start files carry no
# mark for it, so the linker drops the program's.)
case $(dpkg --print-architecture) in
  amd64|i386|arm64) cxxflags="$cxxflags -fstack-clash-protection" ;;
esac
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Build type None: only the flags above, as Debian builds its packages.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DTHUMBWRIGHT_WERROR="$werror" -DTHUMBWRIGHT_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cmake --build "$build_dir" -j "$jobs"
cd "$build_dir"
cpack -G DEB
