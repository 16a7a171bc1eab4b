#!/usr/bin/env bash
# Builds the Debian packages nodrix and nodrix-helper into build-deb/ and prints the path of
# each .deb, one a line, last. Installs what it needs first (scripts/install-deps.sh --package).
# dpkg-buildpackage works in a copy of the tree (the files git knows, with their changes, and
# new ones it does not ignore) in build-deb/source/, since it writes beside the tree it builds.
# The build uses Debian's compiler flags, no tests, and ccache like the other trees.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package

out=build-deb
version=$(dpkg-parsechangelog -S Version)
source=$out/source/nodrix-$version
# A fixed path, so that ccache finds the objects of the last package build.
rm -rf "$out/source" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
  done |
  tar --null --files-from=- -cf - | tar -xf - -C "$source"

# debhelper gives the build a HOME of its own: name the cache of the usual one.
if command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
fi
export DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(nproc)"
(cd "$source" && dpkg-buildpackage --build=binary --no-sign) >&2

mv "$out"/source/*.deb "$out"/source/*.changes "$out"/source/*.buildinfo "$out"/
for deb in "$out"/*.deb; do
  realpath "$deb"
done
