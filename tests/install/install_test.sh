#!/usr/bin/env bash
# Makes the Debian package from a built tree, installs it into a fresh root
# (dpkg --root, or unpacked with dpkg -x where that is refused), and runs the
# installed programs from a folder outside the source and build trees, with
# the installed data. Without cpack's DEB tools the tree is installed with
# cmake --install instead. Exit 77: skipped.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
skip() { echo "SKIPPED: $*"; exit 77; }
command -v cmake >/dev/null || skip "no cmake"
[ -f "$build/show/data.dat" ] || skip "no generated show data in $build/show"

work=$(mktemp -d /tmp/plenivar-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root" "$work/pkg" "$work/elsewhere"

if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
  deb=$work/pkg/plenivar_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || { echo "no $deb"; ls "$work/pkg"; exit 1; }
  # The computed dependencies name the libraries the programs link, and every
  # one of them is a package this machine has.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libsdl2 libepoxy0 libxmp4 libpng16-16 libpulse0 libc6; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib"; exit 1; }
  done
  tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/ //g' | while read -r package; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed" ||
      { echo "dependency $package is not a package installed here"; exit 1; }
  done
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  # The fresh root has no packages at all: its dependencies are checked above.
  if dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1; then
    dpkg --root="$root" -s plenivar | grep -q "install ok installed"
    installed_with=dpkg
  else
    cat "$work/dpkg.log"
    rm -rf "$root" && mkdir -p "$root"
    dpkg -x "$deb" "$root"
    installed_with="dpkg -x"
  fi
else
  cmake --install "$build" --prefix "$root/usr" >/dev/null
  installed_with="cmake --install"
fi
echo "installed with $installed_with into $root"

bin=$root/usr/bin
for f in bin/plenivar bin/plenivar-capture bin/plenivar-pack bin/plenivar-inspect share/plenivar/data.dat \
         share/applications/plenivar.desktop share/icons/hicolor/256x256/apps/plenivar.png; do
  [ -f "$root/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
for page in plenivar plenivar-capture plenivar-pack plenivar-inspect; do
  ls "$root/usr/share/man/man1/$page.1"* >/dev/null || { echo "no man page for $page"; exit 1; }
done
grep -q '^Exec=plenivar$' "$root/usr/share/applications/plenivar.desktop"

cd "$work/elsewhere"
[ "$("$bin/plenivar" --version)" = "plenivar $version" ]
"$bin/plenivar-inspect" --help >/dev/null

# A second of the show at two frames a second, from the installed data alone.
"$bin/plenivar-capture" --out "$work/capture" --fps 2 --to 1 >/dev/null 2>"$work/capture.log" ||
  { cat "$work/capture.log"; exit 1; }
[ "$(wc -l <"$work/capture/frames.csv")" -eq 3 ] || { cat "$work/capture/frames.csv"; exit 1; }
for frame in 000000 000001; do
  [ "$(stat -c %s "$work/capture/frame-$frame.png")" -gt 1000 ] || { echo "frame $frame is empty"; exit 1; }
done
[ -s "$work/capture/sound.wav" ]

# The data really came from the installed folder: without it nothing plays
# (unless this machine has another plenivar installed where the build points).
mv "$root/usr/share/plenivar" "$root/usr/share/plenivar-away"
if [ ! -e /usr/local/share/plenivar ] && [ ! -e /usr/share/plenivar ]; then
  if "$bin/plenivar-capture" --out "$work/none" --fps 2 --to 1 >/dev/null 2>&1; then
    echo "the capture played without the installed data"
    exit 1
  fi
fi
# --data names it wherever it is.
"$bin/plenivar-capture" --out "$work/moved" --fps 2 --to 1 --data "$root/usr/share/plenivar-away" >/dev/null 2>&1
mv "$root/usr/share/plenivar-away" "$root/usr/share/plenivar"

if [ "$installed_with" = dpkg ]; then
  dpkg --root="$root" --force-not-root --log=/dev/null -r plenivar >/dev/null
  [ ! -e "$bin/plenivar" ] || { echo "removing the package left its programs"; exit 1; }
fi
echo "installed programs ran from $work/elsewhere"
