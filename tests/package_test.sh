#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch root and checks
# what a user gets: the programs, the man page, the hot-folder unit, the desktop files and the
# dependencies, and that the development vorn.ini stays out; checks the unit that a default
# `cmake --install` puts into a DESTDIR too.
# usage: package_test.sh BUILD_DIR VERSION CLIENT_BUILT(ON|OFF) DESKTOP_FILES(ON|OFF)
set -euo pipefail
BUILD_DIR=$1 VERSION=$2 CLIENT_BUILT=$3 DESKTOP_FILES=$4
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
on() { [[ $1 =~ ^(ON|on|1|TRUE|true|YES|yes)$ ]]; }

(cd "$BUILD_DIR" && cpack -G DEB -B "$SCRATCH/out" >"$SCRATCH/cpack.log" 2>&1) \
  || { cat "$SCRATCH/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
DEB="$SCRATCH/out/vorn_${VERSION}_amd64.deb"
[ -f "$DEB" ] || { ls "$SCRATCH/out" >&2; echo "FAIL: no $(basename "$DEB")" >&2; exit 1; }

depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
# Libraries come from the binaries' own needs; those of Qt pull in the rest of Qt, among them
# the web engine's helper process.
expected=(libc6 libstdc++6 libinih1 libssl3)
on "$CLIENT_BUILT" && expected+=(libqt6core6 libqt6widgets6 libqt6webenginewidgets6 fonts-wqy-microhei
                              qt6-translations-l10n)
for package in "${expected[@]}"; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package"
done

if dpkg-deb -c "$DEB" | grep -q 'vorn\.ini'; then fail "the package holds a vorn.ini"; fi

ROOT="$SCRATCH/root"
dpkg -x "$DEB" "$ROOT"
usr="$ROOT/usr"
"$usr/bin/vorn-cli" --help | grep -q 'vorn-cli verify' || fail "vorn-cli --help does not list verify"
"$usr/bin/vorn-cli" --help | grep -q 'vorn-cli watch' || fail "vorn-cli --help does not list watch"
"$usr/bin/vorn-cli" --help | grep -q 'vorn-cli summary' || fail "vorn-cli --help does not list summary"
if on "$CLIENT_BUILT"; then [ -x "$usr/bin/vorn" ] || fail "vorn missing"; fi
for recipe in vorn-protect-array.sbatch vorn-protect-parallel; do
  [ -x "$usr/share/vorn/$recipe" ] && bash -n "$usr/share/vorn/$recipe" || fail "recipe $recipe missing or broken"
done

man_page="$usr/share/man/man1/vorn-cli.1.gz"
if [ -f "$man_page" ]; then
  warnings=$(zcat "$man_page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "man page: $warnings"
  source=$(zcat "$man_page")
  for word in "B protect" "B watch" "B inspect" "B verify" "B summary" "SH EXIT STATUS" /etc/vorn/vorn.ini; do
    grep -qF -- "$word" <<<"$source" || fail "man page lacks '$word'"
  done
else
  fail "man page missing"
fi

# The hot-folder unit under ROOT, as installed at UNIT: its ExecStart must name a program that
# the same install put under ROOT. systemd-analyze checks it as an instance with ROOT as the
# file system root, so that a program missing there fails it; the system's own units are copied
# in for the targets it refers to. Any warning fails.
check_unit() {  # ROOT UNIT LABEL
  local root=$1 unit=$2 label=$3 program warnings
  if [ ! -f "$unit" ]; then fail "$label: vorn-watch@.service missing"; return; fi
  program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [ -n "$program" ] && [ -f "$root$program" ] && [ -x "$root$program" ] || fail "$label: ExecStart names $program, which the install did not put there"
  if command -v systemd-analyze >/dev/null; then
    if [ -d /usr/lib/systemd/system ]; then
      mkdir -p "$root/usr/lib/systemd/system"
      cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
    fi
    warnings=$(systemd-analyze verify --man=no --root="$root" vorn-watch@check.service 2>&1) \
      || fail "$label: systemd-analyze verify: $warnings"
    [ -z "$warnings" ] || fail "$label: vorn-watch@.service: $warnings"
  else
    echo "systemd-analyze not found: $label vorn-watch@.service not verified"
  fi
}
check_unit "$ROOT" "$usr/lib/systemd/system/vorn-watch@.service" "package"

# What `cmake --install` with the default prefix puts into a DESTDIR.
DESTDIR_ROOT="$SCRATCH/destdir"
DESTDIR="$DESTDIR_ROOT" cmake --install "$BUILD_DIR" --prefix /usr/local >"$SCRATCH/install.log" 2>&1 \
  || { cat "$SCRATCH/install.log" >&2; fail "cmake --install"; }
check_unit "$DESTDIR_ROOT" "$DESTDIR_ROOT/usr/local/lib/systemd/system/vorn-watch@.service" "cmake --install"

if on "$DESKTOP_FILES"; then
  desktop="$usr/share/applications/io.vorn.Vorn.desktop"
  metainfo="$usr/share/metainfo/io.vorn.Vorn.metainfo.xml"
  icon="$usr/share/icons/hicolor/64x64/apps/vorn.png"
  desktop-file-validate "$desktop" || fail "desktop entry"
  appstreamcli validate --no-net --pedantic "$metainfo" >"$SCRATCH/appstream.log" 2>&1 \
    || { cat "$SCRATCH/appstream.log" >&2; fail "metainfo"; }
  grep -qx 'Icon=vorn' "$desktop" || fail "desktop entry names another icon"
  # PNG signature, then the IHDR width and height: 64 x 64.
  header=$(head -c 24 "$icon" | od -An -tx1 | tr -d ' \n')
  [ "$header" = "89504e470d0a1a0a0000000d494844520000004000000040" ] || fail "icon is not a 64x64 PNG"
fi

[ "$failures" -eq 0 ] && echo "package $(basename "$DEB") checked"
exit "$failures"
