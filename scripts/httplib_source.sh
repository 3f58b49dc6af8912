#!/usr/bin/env bash
# Fetches the Debian source of the installed HTTP library into DIR and splits it into the
# header and implementation the package itself ships and builds, so that a fuzz build can compile
# the implementation with coverage hooks (the packaged shared library has none, which leaves the
# request and multipart parsers dark to the fuzzer). Prints the path of httplib.cc.
#
# Only the pinned package version is fetched, and both archives must match their pinned
# SHA-256 (from the version's signed .dsc); anything else exits with status 2 and the caller
# falls back to the packaged library.
#
#   scripts/httplib_source.sh DIR
set -euo pipefail

dir=${1:?usage: httplib_source.sh DIR}
version=0.11.4+ds-1+deb12u1
pool=https://deb.debian.org/debian/pool/main/c/cpp-httplib
orig=cpp-httplib_0.11.4+ds.orig.tar.xz
debian=cpp-httplib_$version.debian.tar.xz
declare -A sha256=(
    [$orig]=8b1a5df569003b6a4f24c68489bbda5c64aec94697bdc9ebba5d79408b2ae7eb
    [$debian]=a0adf8a38610806f6d94ba69839438635e5e6580775e28ff31d6a081e34f1484
)
matches_pin() { echo "${sha256[$1]}  $dir/$1" | sha256sum --check --status 2>/dev/null; }

installed=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
if [ "$installed" != "$version" ]; then
    echo "httplib_source: installed libcpp-httplib-dev is '$installed', pinned $version" >&2
    exit 2
fi

out="$dir/split"
if [ -f "$out/httplib.cc" ] && cmp -s "$out/httplib.h" /usr/include/httplib.h; then
    echo "$out/httplib.cc"
    exit 0
fi

mkdir -p "$dir"
for file in "${!sha256[@]}"; do
    if ! matches_pin "$file"; then
        curl -fsSL --retry 2 -o "$dir/$file.part" "$pool/$file" || {
            echo "httplib_source: could not download $pool/$file" >&2
            exit 2
        }
        mv "$dir/$file.part" "$dir/$file"
    fi
    if ! matches_pin "$file"; then
        echo "httplib_source: $file does not match its pinned SHA-256" >&2
        rm -f "$dir/$file"
        exit 2
    fi
done

tree="$dir/tree"
rm -rf "$tree" "$out"
mkdir -p "$tree" "$out"
tar -xf "$dir/$orig" -C "$tree" --strip-components=1
tar -xf "$dir/$debian" -C "$tree"
while read -r patch; do
    [ -n "$patch" ] && patch -s -p1 -d "$tree" <"$tree/debian/patches/$patch"
done <"$tree/debian/patches/series"
# split.py reads the httplib.h that sits beside it.
python3 "$tree/split.py" --out "$out" >/dev/null

# The split header must be the installed one: the rest of the build compiles against that.
if ! cmp -s "$out/httplib.h" /usr/include/httplib.h; then
    echo "httplib_source: the split header differs from /usr/include/httplib.h" >&2
    exit 2
fi
echo "$out/httplib.cc"
