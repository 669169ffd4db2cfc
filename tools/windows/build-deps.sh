#!/usr/bin/env bash
# Builds Thumbwright's Windows dependencies (Qt's base modules, libjpeg-turbo, libexif) from
# Debian's source packages of the versions the Linux build uses, with MinGW-w64, into a cache
# outside the tree. The cache's folder is keyed by those versions and by this script and the
# tool chain file, so a change of either builds anew; a complete folder is reused as it is.
# Prints the prefix on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain=$here/mingw-w64.cmake

source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null ||
    { echo "build-deps: $1 is not installed (make deps installs it)" >&2; exit 1; }
}
qt_version=$(source_version qt6-base-dev-tools)
jpeg_version=$(source_version libjpeg62-turbo-dev)
exif_version=$(source_version libexif-dev)
# The host tools the cross build runs are Debian's own Qt, so the target Qt is the same version.
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

key=$( { echo "$qt_version $jpeg_version $exif_version"; cat "$0" "$toolchain"; } | sha256sum | cut -c1-16)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/thumbwright
prefix=$cache_root/windows-$key
mkdir -p "$cache_root"
exec 9> "$cache_root/windows.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix nasm ninja autoreconf dpkg-source; do
  command -v "$tool" > /dev/null || { echo "build-deps: $tool is missing (make windows installs it)" >&2; exit 1; }
done

work=$cache_root/windows-$key.work
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/apt/sources.list.d" "$work/src"

# A private apt configuration that knows only Debian's source packages; the system's own
# sources and lists stay as they are.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat > "$work/apt/sources.list" << LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $suite-security main
LIST
cat > "$work/apt/apt.conf" << CONF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.list.d";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt";
Dir::Cache::archives "$work/apt/archives";
APT::Sandbox::User "root";
CONF
export APT_CONFIG=$work/apt/apt.conf
apt-get -q update > "$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; exit 1; }
(cd "$work/src" && apt-get -q source "qt6-base=$qt_version" "libjpeg-turbo=$jpeg_version" "libexif=$exif_version") \
  > "$work/apt-source.log" 2>&1 || { cat "$work/apt-source.log" >&2; exit 1; }

src_of() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }
qt_src=$(src_of qtbase-everywhere-src)
[ -n "$qt_src" ] || qt_src=$(src_of qt6-base)
jpeg_src=$(src_of libjpeg-turbo)
exif_src=$(src_of libexif)

echo "build-deps: libjpeg-turbo $jpeg_version" >&2
# REQUIRE_SIMD: without nasm the build would drop the SIMD code without a word.
cmake -S "$jpeg_src" -B "$work/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
  > "$work/jpeg.log"
cmake --build "$work/jpeg" -j "$jobs" >> "$work/jpeg.log"
cmake --install "$work/jpeg" >> "$work/jpeg.log"

echo "build-deps: libexif $exif_version" >&2
(cd "$exif_src" && autoreconf -fi && \
  ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
    --disable-shared --enable-static --disable-nls --disable-docs && \
  make -j "$jobs" && make install) > "$work/exif.log" 2>&1 || { tail -n 40 "$work/exif.log" >&2; exit 1; }

echo "build-deps: Qt $qt_version (several minutes)" >&2
# tabletevent: the tarball lacks wintab.h. OpenGL stays on: 6.4's Windows platform plugin
# needs it. The image libraries Qt itself uses are its bundled ones.
cmake -S "$qt_src" -B "$work/qt" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_sql=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF \
  > "$work/qt.log" 2>&1 || { tail -n 60 "$work/qt.log" >&2; exit 1; }
cmake --build "$work/qt" -j "$jobs" >> "$work/qt.log" 2>&1 || { tail -n 60 "$work/qt.log" >&2; exit 1; }
cmake --install "$work/qt" >> "$work/qt.log" 2>&1 || { tail -n 60 "$work/qt.log" >&2; exit 1; }

# The licence texts of what the zip bundles, as Debian ships them with the sources.
mkdir -p "$prefix/licences"
cp "$qt_src/debian/copyright" "$prefix/licences/qt6-base-copyright.txt"
cp "$qt_src/LICENSES/LGPL-3.0-only.txt" "$prefix/licences/" 2>/dev/null || true
cp "$qt_src/LICENSES/GPL-2.0-only.txt" "$qt_src/LICENSES/GPL-3.0-only.txt" "$prefix/licences/" 2>/dev/null || true
cp "$jpeg_src/debian/copyright" "$prefix/licences/libjpeg-turbo-copyright.txt"
cp "$jpeg_src/LICENSE.md" "$prefix/licences/libjpeg-turbo-LICENSE.md"
cp "$exif_src/debian/copyright" "$prefix/licences/libexif-copyright.txt"
cp "$exif_src/COPYING" "$prefix/licences/libexif-COPYING.txt"
echo "$qt_version $jpeg_version $exif_version" > "$prefix/versions"
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
