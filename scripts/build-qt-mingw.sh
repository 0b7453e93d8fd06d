#!/usr/bin/env bash
# Builds the Qt the Windows client links: Debian's qt6-base source package (the version of the
# host's Qt tools, with Debian's patches applied) cross-built for x86_64-w64-mingw32, static, with
# only Core, Gui, Widgets, Network and Test. Prints the install prefix on its last line.
#   scripts/build-qt-mingw.sh            build once, then reuse
#   VORN_QT_MINGW_PREFIX=/opt/qt-mingw   use that Qt instead (checked, not built)
# The result is cached outside the checkout, in ${XDG_CACHE_HOME:-~/.cache}/vorn/, under a name
# made of the version and a hash of the options: a second run, from any clone, costs nothing.
# The machine's apt sources stay as they are: the deb-src entries live in a private sources
# list with its own index folder, removed when done.
set -euo pipefail

if [ -n "${VORN_QT_MINGW_PREFIX:-}" ]; then
  [ -f "$VORN_QT_MINGW_PREFIX/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] ||
    { echo "build-qt-mingw: no Qt for MinGW at VORN_QT_MINGW_PREFIX=$VORN_QT_MINGW_PREFIX" >&2; exit 1; }
  echo "$VORN_QT_MINGW_PREFIX"
  exit 0
fi

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) ||
  { echo "build-qt-mingw: qt6-base-dev-tools is not installed (scripts/setup.sh)" >&2; exit 1; }
command -v x86_64-w64-mingw32-g++-posix > /dev/null ||
  { echo "build-qt-mingw: g++-mingw-w64-x86-64-posix is not installed (scripts/setup.sh)" >&2; exit 1; }

# What the client needs and nothing it does not: every option here is part of the cache key.
# wintab is not in Debian's source (no tablet events); Qt 6.4 builds DirectWrite 3 only with
# Direct2D, which MinGW's headers do not carry in full; TLS through the system (Schannel).
options=(
  -release -static -opensource -confirm-license
  -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-openssl -schannel
  -no-feature-tabletevent -no-feature-directwrite3 -no-feature-direct2d
  -no-feature-sql -no-feature-printsupport -no-feature-concurrent
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype
)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
key=$(printf '%s\n' "$host_version" "$compiler" "${options[@]}" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vorn
prefix=$cache/qt-mingw-${host_version%%+*}-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# Two runs at once (two clones, or CI beside a developer) build it once: the second waits.
exec 9> "$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache/qt-mingw-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$(date +%s)

# The sources of the archive this machine installs from, as deb-src entries in a list of our own.
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
else
  : > "$apt_dir/sources.list"
fi
apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
             -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
echo "build-qt-mingw: fetching qt6-base $host_version" >&2
apt-get "${apt_options[@]}" -q update > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work" && apt-get "${apt_options[@]}" -q source --download-only "qt6-base=$host_version") >> "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; exit 1; }
# dpkg-source checks the files against the .dsc and applies Debian's patches (security fixes).
(cd "$work" && dpkg-source -x qt6-base_*.dsc src) > "$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; exit 1; }
rm -f "$work"/qt6-base_*

cat > "$work/toolchain.cmake" << 'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/x86_64-w64-mingw32/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
EOF

jobs=${VORN_QT_MINGW_JOBS:-$(nproc)}
echo "build-qt-mingw: building into $prefix ($jobs jobs, nice 19)" >&2
mkdir -p "$work/build"
rm -rf "$prefix"
(cd "$work/build" && nice -n 19 ../src/configure -prefix "$prefix" "${options[@]}" -- \
   -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
   -G Ninja) > "$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; exit 1; }
nice -n 19 cmake --build "$work/build" --parallel "$jobs" > "$work/build.log" 2>&1 ||
  { grep -B2 -A12 -m3 'error' "$work/build.log" | head -n 80 >&2; exit 1; }
cmake --install "$work/build" > "$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
printf 'qt6-base %s\nmingw g++ %s\nbuilt in %d s\n%s\n' "$host_version" "$compiler" $(( $(date +%s) - start )) \
  "${options[*]}" > "$prefix/.complete"
echo "build-qt-mingw: built in $(( $(date +%s) - start )) s, $(du -sh "$prefix" | cut -f1)" >&2
echo "$prefix"
