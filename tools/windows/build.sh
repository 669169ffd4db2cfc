#!/usr/bin/env bash
# `make windows`: the dependencies (built once into the cache, see build-deps.sh), the programs
# and their tests cross-built into BUILD_DIR, then the zip (make-zip.sh).
set -euo pipefail
build_dir=${1:-build-windows}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
werror=${3:-OFF}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

prefix=$(JOBS=$jobs bash "$here/build-deps.sh" | tail -n 1)
# libjpeg and libexif as static libraries from the prefix, never the build machine's own.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=
# Qt's own tool chain file finds the host tools (moc, rcc, uic) of Debian's Qt and chains to ours.
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DTHUMBWRIGHT_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release \
  -DTHUMBWRIGHT_WERROR="$werror" \
  -DTHUMBWRIGHT_TESTS=ON
cmake --build "$build_dir" -j "$jobs"
bash "$here/make-zip.sh" "$build_dir" "$prefix"
