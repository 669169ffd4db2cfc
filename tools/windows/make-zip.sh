#!/usr/bin/env bash
# Makes BUILD_DIR/Thumbwright-<version>-win64.zip from the Windows build: the two programs,
# every DLL they load (found by walking their imports through the Qt prefix and the MinGW
# run-time folders), the Qt plug-ins they use, sample.css, the read-me and the licence texts.
set -euo pipefail
build_dir=$1
prefix=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name=Thumbwright-$version-win64
stage=$build_dir/zip/$name
rm -rf "$build_dir/zip" "$build_dir/$name.zip"
mkdir -p "$stage"

# Where the DLLs the programs import may come from; Windows's own are looked for nowhere.
dll_dirs=("$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
find_dll() {
  local dir
  for dir in "${dll_dirs[@]}"; do
    if [ -f "$dir/$1" ]; then echo "$dir/$1"; return; fi
  done
}
declare -A bundled=()
bundle_imports() {
  local dll path
  for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
    [ -n "${bundled[$dll]:-}" ] && continue
    path=$(find_dll "$dll")
    [ -z "$path" ] && continue
    bundled[$dll]=1
    cp "$path" "$stage/$dll"
    bundle_imports "$path"
  done
}

cp "$build_dir/app/thumbwright.exe" "$build_dir/app/thumbwright-batch.exe" "$stage/"
# The window's screen, the offscreen screen a script may ask for, the native look, and the
# image formats the readers fall back on.
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll \
              styles/qwindowsvistastyle.dll imageformats/qjpeg.dll imageformats/qgif.dll imageformats/qico.dll; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$prefix/plugins/$plugin" "$stage/$plugin"
done
while IFS= read -r file; do
  bundle_imports "$file"
done < <(find "$stage" -name '*.exe' -o -name '*.dll' | sort)
find "$stage" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded

cp "$root/resources/sample.css" "$stage/"
# Qt's own Japanese texts (a text box's context menu), Debian's for this Qt version, found
# through qt.conf: Qt's folders are the program's own.
mkdir -p "$stage/translations"
cp /usr/share/qt6/translations/qtbase_ja.qm "$stage/translations/"
printf '[Paths]\r\nPrefix=.\r\nPlugins=.\r\nTranslations=translations\r\n' > "$stage/qt.conf"
# Windows's own line ends, and a byte order mark so that every Notepad reads UTF-8.
to_windows_text() { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$1"; }
to_windows_text "$root/dist/windows/readme.txt" > "$stage/readme.txt"
mkdir -p "$stage/licences"
to_windows_text "$root/dist/copyright" > "$stage/licences/thumbwright.txt"
for file in "$prefix"/licences/*; do
  to_windows_text "$file" > "$stage/licences/$(basename "${file%.*}").txt"
done
to_windows_text /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright > "$stage/licences/mingw-w64-gcc-runtime.txt"
to_windows_text /usr/share/doc/mingw-w64-x86-64-dev/copyright > "$stage/licences/mingw-w64-winpthreads.txt"

# Fixed order and times, so the same build makes the same zip.
find "$stage" -exec touch -h -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)" {} +
(cd "$build_dir/zip" && find "$name" | LC_ALL=C sort | zip -X -q -@ "../$name.zip")
echo "$build_dir/$name.zip"
