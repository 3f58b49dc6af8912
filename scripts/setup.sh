#!/usr/bin/env bash
# Installs what is missing (Debian packages, npm packages) and copies the client's
# third-party modules into backend/static/vendor. Safe to run again: it only acts on gaps.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config ccache git python3 unzip openssl clang-format
    libeigen3-dev libsuitesparse-dev libomp-dev libgeos-dev libmeshoptimizer-dev libcgal-dev
    # Optimised BLAS/LAPACK under CHOLMOD (takes over from the reference BLAS through the
    # alternatives system): the supernodal LSCM factorisation runs about twice as fast. The
    # threaded build, because the single-threaded one is unsafe for concurrent callers; the
    # solver sets it to one thread.
    libopenblas0-pthread
    libcpp-httplib-dev nlohmann-json3-dev libzip-dev uuid-dev libcurl4-openssl-dev libicu-dev
    libgtest-dev libgmock-dev libwebkit2gtk-4.1-dev libgtk-3-dev
    # cairo renders the print-ready pattern PDF; pdftoppm (poppler-utils) renders it in tests
    libcairo2-dev poppler-utils
    chromium xvfb
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages: three for the client, playwright-core for the browser tests.
if [ ! -d node_modules/three ] || [ ! -d node_modules/playwright-core ] ||
   [ ! -d node_modules/three-mesh-bvh ] || [ package.json -nt node_modules/.package-lock.json ]; then
    echo "setup: installing npm packages"
    npm install --no-audit --no-fund --loglevel=error
fi

vendor=backend/static/vendor
if [ ! -f "$vendor/three/build/three.module.js" ] || [ node_modules/.package-lock.json -nt "$vendor/.stamp" ]; then
    rm -rf "$vendor"
    mkdir -p "$vendor/three" "$vendor/three-mesh-bvh"
    cp -r node_modules/three/build "$vendor/three/"
    cp -r node_modules/three/examples/jsm "$vendor/three/"
    cp -r node_modules/three-mesh-bvh/build "$vendor/three-mesh-bvh/"
    cp -r node_modules/three-mesh-bvh/src "$vendor/three-mesh-bvh/"
    touch "$vendor/.stamp"
fi
