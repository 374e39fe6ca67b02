#!/bin/sh
# Makes the source package and the binary packages with Debian's own tools:
# an upstream tarball of the source tree (without debian/), the tree unpacked
# beside it with debian/ added, and dpkg-buildpackage run there. Everything
# it makes (the .debs and their debug symbols, the .dsc with both tarballs,
# the .buildinfo and the .changes) ends up in OUTPUT.
# usage: build-packages.sh SOURCE OUTPUT WORK VERSION
set -eu
source=$1 output=$2 work=$3 version=$4
umask 022

fail() {
    echo "build-packages.sh: $*" >&2
    exit 1
}

for tool in dpkg-buildpackage dpkg-parsechangelog dh xz; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing: install dpkg-dev, debhelper and xz-utils (scripts/install-deps.sh does)"
done
changelog=$source/debian/changelog
full_version=$(dpkg-parsechangelog -l "$changelog" -SVersion)
[ "${full_version%-*}" = "$version" ] ||
    fail "debian/changelog's newest entry is $full_version but the project is $version: add an entry for $version-1"

# The packages' dates, the tarballs' included, are the changelog entry's, so
# that the same source makes the same files; dpkg-buildpackage exports the
# same value to the build, where help2man dates the manual pages by it.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -STimestamp)
export SOURCE_DATE_EPOCH

# The source's files: in a git checkout those it tracks, as they stand in the
# tree; otherwise every file but those of version control, of build trees
# (a folder with a CMakeCache.txt) and of npm and Python caches.
files() {
    if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ]; then
        git -C "$source" -c core.quotepath=off ls-files --cached | while IFS= read -r file; do
            [ -e "$source/$file" ] && printf '%s\n' "$file"
        done
    else
        (cd "$source" && find . -type d \( -name .git -o -name node_modules -o -name __pycache__ \
            -o -exec test -e '{}/CMakeCache.txt' \; \) -prune -o ! -type d -printf '%P\n')
    fi | LC_ALL=C sort
}

rm -rf "$work"
mkdir -p "$work"
files >"$work/files"
grep -v '^debian/' "$work/files" >"$work/upstream-files" || true
grep '^debian/' "$work/files" >"$work/debian-files" || fail "no debian/ folder in $source"

orig=$work/cassix_$version.orig.tar.xz
tar -C "$source" --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner --mode=go-w,a+rX \
    --transform="s,^,cassix-$version/," --verbatim-files-from --files-from="$work/upstream-files" |
    xz -6 -T1 >"$orig"
tar -C "$work" -xf "$orig"
tar -C "$source" --create --verbatim-files-from --files-from="$work/debian-files" | tar -C "$work/cassix-$version" -x

echo "dpkg-buildpackage in $work/cassix-$version (its log: $work/build.log)"
if ! (cd "$work/cassix-$version" && dpkg-buildpackage --no-sign -Jauto) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    fail "dpkg-buildpackage failed; the whole log is $work/build.log"
fi

rm -rf "$output"
mkdir -p "$output"
for made in "$work"/*.deb "$work"/*.ddeb "$work"/*.dsc "$work"/*.tar.* "$work"/*.buildinfo "$work"/*.changes; do
    [ -e "$made" ] || continue
    cp "$made" "$output/"
    echo "$output/$(basename "$made")"
done
