#!/usr/bin/env bash
# Sets up a Debian machine for this project, builds the default preset and then
#   ./build.sh example   converts examples/example.kvs into build/example.px2 and build/example.s
#   ./build.sh test      runs the whole test suite
# Packages are installed only when missing (apt-get, through sudo when not run as root).
set -euo pipefail
cd "$(dirname "$0")"

# Everything the build, the tests, the manual pages and the Debian package need.
packages=(
    cmake ninja-build g++ libgtest-dev # the build and the test suite
    nlohmann-json3-dev                 # px2info --json
    scdoc groff-base                   # the manual pages and their check
    libxml2-utils                      # xmllint, which parses the SVG pictures in the tests
    dpkg-dev file                      # cpack's Debian package with computed dependencies
)

usage() {
    echo "usage: $0 example|test" >&2
    exit 2
}

missingpackages() {
    local package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed ||
            echo "$package"
    done
}

installmissing() {
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "build.sh: no apt here; make sure these are installed: ${packages[*]}" >&2
        return 0
    fi
    local missing
    mapfile -t missing < <(missingpackages)
    [ ${#missing[@]} -gt 0 ] || return 0

    local asroot=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "build.sh: ${missing[*]} must be installed; run this as root or install sudo" >&2
            exit 1
        }
        asroot=(sudo)
    fi
    echo "Installing ${missing[*]}"
    "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
    cmake --preset default
    cmake --build --preset default
}

convertexample() {
    local program output
    for program in kv2px2 kv2px2src; do
        output=build/example.$([ "$program" = kv2px2 ] && echo px2 || echo s)
        echo "\$ ./build/default/$program examples/example.kvs $output"
        "./build/default/$program" examples/example.kvs "$output"
        echo
    done
    echo "Wrote build/example.px2 ($(wc -c <build/example.px2) bytes) and build/example.s" \
         "($(wc -l <build/example.s) lines)"
}

[ $# -eq 1 ] || usage
case $1 in
example)
    installmissing
    build
    convertexample
    ;;
test)
    installmissing
    build
    ctest --preset default
    ;;
*) usage ;;
esac
