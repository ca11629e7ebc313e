#!/usr/bin/env bash
# Sets up a Debian machine for this project and builds it:
#   ./build.sh example   converts examples/example.kvs into build/example.px2 and build/example.s
#   ./build.sh test      runs the whole test suite: the default preset's, and the web module's and
#                        the page's (wasm preset) when what they need is installed
#   ./build.sh web       installs what the web page needs, builds the default and wasm presets
#                        and says where the site is and how to serve it
#   ./build.sh packages GROUP...
#                        installs what is missing of these groups of packages (below)
# Packages are installed only when missing (apt-get, through sudo when not run as root); .ci/run
# and bench/run.sh install theirs through this script too.
set -euo pipefail
cd "$(dirname "$0")"

# What each part of the project needs from Debian.
declare -A packages=(
    # the build, the test suite, px2info --json, the manual pages and their check, xmllint for
    # the pictures' tests, the Debian package with its computed dependencies and its check, and
    # dasm, which the suite builds the assembler texts with
    [build]="cmake ninja-build g++ libgtest-dev nlohmann-json3-dev scdoc groff-base libxml2-utils dpkg-dev file lintian dasm"
    # the web module (emscripten), its tests (node, npm for the pinned node packages, the two
    # browsers, a font for them, python3 to serve the page and read archives)
    [web]="emscripten nodejs npm chromium firefox-esr fonts-liberation python3"
    # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
    [fuzz]="clang libclang-rt-dev"
    # bench/run.sh's peak memory figures: GNU time (survey --faithful assembles the texts with
    # the build group's dasm)
    [bench]="time"
)
site=build/wasm/web/site

usage() {
    echo "usage: $0 example|test|web|packages GROUP... (groups: ${!packages[*]})" >&2
    exit 2
}

# A package is there when it is installed, or when an installed package provides it (Node's
# own Debian packages provide npm, for one).
missingpackages() {
    local installed package
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Package} ${Provides}\n' 2>/dev/null |
        awk '$1 == "installed" { $1 = ""; print }' | tr ', ' '\n\n' | sed '/^(/d; /^$/d' | sort -u)
    for package in "$@"; do
        grep -qxF "$package" <<<"$installed" || echo "$package"
    done
}

# The packages of the groups, one line; the groups are checked first, as the list is read in a
# subshell that could not end the script.
grouppackages() {
    local group
    for group in "$@"; do echo "${packages[$group]}"; done | tr '\n' ' '
}

checkgroups() {
    local group
    for group in "$@"; do [ -n "${packages[$group]+set}" ] || usage; done
}

installgroups() {
    local wanted missing
    checkgroups "$@"
    read -r -a wanted <<<"$(grouppackages "$@")"
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "build.sh: no apt here; make sure these are installed: ${wanted[*]}" >&2
        return 0
    fi
    mapfile -t missing < <(missingpackages "${wanted[@]}")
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

hasgroup() {
    local wanted
    read -r -a wanted <<<"$(grouppackages "$1")"
    command -v dpkg-query >/dev/null && [ -z "$(missingpackages "${wanted[@]}")" ]
}

build() {
    cmake --preset default
    cmake --build --preset default
}

# The node packages of the committed lock file (the tests' browser driver and the page's zip
# writer), installed again only when the lock file has changed since.
nodepackages() {
    if ! cmp -s web/package-lock.json web/node_modules/.kv2px2-lock; then
        (cd web && npm ci --no-audit --no-fund)
        cp web/package-lock.json web/node_modules/.kv2px2-lock
    fi
}

buildweb() {
    nodepackages
    cmake --preset wasm
    cmake --build --preset wasm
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

[ $# -ge 1 ] || usage
case $1 in
example)
    [ $# -eq 1 ] || usage
    installgroups build
    build
    convertexample
    ;;
test)
    [ $# -eq 1 ] || usage
    installgroups build
    build
    ctest --preset default
    if hasgroup web; then
        buildweb
        ctest --preset wasm
    else
        echo "The web module and the page were not tested: ./build.sh web installs what they need" \
             "(${packages[web]})."
    fi
    ;;
web)
    [ $# -eq 1 ] || usage
    installgroups build web
    build
    buildweb
    echo
    echo "The page is in $site: everything a static web server needs. Serve it here with"
    echo "    python3 -m http.server 8000 --bind 127.0.0.1 --directory $site"
    echo "and open http://127.0.0.1:8000/"
    ;;
packages)
    [ $# -ge 2 ] || usage
    shift
    installgroups "$@"
    ;;
*) usage ;;
esac
