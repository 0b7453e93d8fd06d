#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch root and checks
# what a user gets: the programs, the man page, the desktop files and the dependencies, and
# that the development vorn.ini stays out.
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
if on "$CLIENT_BUILT"; then [ -x "$usr/bin/vorn" ] || fail "vorn missing"; fi

man_page="$usr/share/man/man1/vorn-cli.1.gz"
if [ -f "$man_page" ]; then
  warnings=$(zcat "$man_page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "man page: $warnings"
  source=$(zcat "$man_page")
  for word in "B protect" "B watch" "B inspect" "B verify" "SH EXIT STATUS" /etc/vorn/vorn.ini; do
    grep -qF -- "$word" <<<"$source" || fail "man page lacks '$word'"
  done
else
  fail "man page missing"
fi

unit="$usr/lib/systemd/system/vorn-watch@.service"
if [ ! -f "$unit" ]; then
  fail "vorn-watch@.service missing"
elif command -v systemd-analyze >/dev/null; then
  # Checked as an instance, with ExecStart pointing into the unpacked package; any warning fails.
  mkdir "$SCRATCH/units"
  sed "s|/usr/bin/vorn-cli|$usr/bin/vorn-cli|" "$unit" >"$SCRATCH/units/vorn-watch@check.service"
  warnings=$(systemd-analyze verify --man=no "$SCRATCH/units/vorn-watch@check.service" 2>&1) \
    || fail "systemd-analyze verify: $warnings"
  [ -z "$warnings" ] || fail "vorn-watch@.service: $warnings"
else
  echo "systemd-analyze not found: vorn-watch@.service not verified"
fi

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
