#!/usr/bin/env bash
# Builds the Debian package from this build tree with cpack, checks its control fields, its
# file list and its changelog, has Debian's lintian check it, unpacks it and runs the packaged
# converters on the example song: they must print and write exactly what the programs of the
# build tree do.
#
#   packagetest.sh CPACK BUILD_DIR VERSION EXAMPLE PROGRAMS PAGES KV2PX2 KV2PX2SRC HARDENED
#
# HARDENED is ON where the build has the distribution's hardening flags (not the sanitizer
# build's), and only then are lintian's hardening tags held against it.
# PROGRAMS and PAGES are CMake lists: the installed program names and the built pages.
# Exits 77 (skipped) where a tool the package needs is missing.
set -euo pipefail
cpack=$1 build=$2 version=$3 example=$4
IFS=';' read -r -a programs <<<"$5"
IFS=';' read -r -a pages <<<"$6"
declare -A fresh=([kv2px2]=$7 [kv2px2src]=$8)
hardened=$9

for tool in dpkg-deb dpkg-shlibdeps file lintian; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (Debian: dpkg-dev, file, lintian)"; exit 77; }
done
[ -x "$cpack" ] || { echo "cpack is not installed ($cpack)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/kv2px2_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work/out"; fail "no one kv2px2_${version}_*.deb"; }
deb=${debs[0]}
# Reproducible: a second build of the package is the same to the byte.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/again" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package again"; }
cmp "$deb" "$work/again/$(basename "$deb")" || fail "two builds of the package differ"
dpkg-deb --info "$deb" >"$work/info" || fail "dpkg-deb cannot read $deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kv2px2 ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" == *@* ]] || fail "Maintainer is '$(field Maintainer)'"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends, computed from the programs, is '$(field Depends)'"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long part"

# Exactly these files, owned by root: the programs, the compressed pages, the copyright and
# the compressed changelog.
{
    for program in "${programs[@]}"; do echo "./usr/bin/$program"; done
    for page in "${pages[@]}"; do echo "./usr/share/man/man1/$(basename "$page").gz"; done
    echo ./usr/share/doc/kv2px2/copyright
    echo ./usr/share/doc/kv2px2/changelog.gz
} | sort >"$work/expected"
dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
diff -u "$work/expected" "$work/files" || fail "the package holds other files than expected"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents" ||
    fail "files not owned by root"

dpkg-deb -x "$deb" "$work/root"
for page in "${pages[@]}"; do
    gzip -t "$work/root/usr/share/man/man1/$(basename "$page").gz" || fail "$page is no gzip file"
done
latest=$(zcat "$work/root/usr/share/doc/kv2px2/changelog.gz" | head -n 1)
[[ "$latest" == "kv2px2 ($version) "* ]] || fail "the changelog's latest entry is '$latest', not $version"

# Debian's checks of a package, at its default level (errors and warnings). The tags it may
# still report, each for a reason the README's "Install" section gives too:
#   bogus-mail-host, bogus-mail-host-in-debian-changelog: the project has no public mail
#     address yet; CPACK_PACKAGE_CONTACT (cmake/Install.cmake) and the changelog take one.
accepted=(bogus-mail-host bogus-mail-host-in-debian-changelog)
status=0
lintian "$deb" >"$work/lintian" 2>"$work/lintian.err" || status=$?
# 1 means that lintian could not check the package; 2, tags at the error level.
[ "$status" -ne 1 ] || { cat "$work/lintian" "$work/lintian.err"; fail "lintian could not check the package"; }
while read -r _ _ tag _; do
    [[ " ${accepted[*]} " == *" $tag "* ]] || { cat "$work/lintian"; fail "lintian reports $tag"; }
done < <(grep -E '^[A-Z]: ' "$work/lintian")

# The hardening the distribution expects, whose tags lintian reports at the level of
# information only.
if [ "$hardened" = ON ]; then
    hardening=$(lintian --display-info "$deb" 2>/dev/null | grep -E '^[A-Z]: .* hardening-' || true)
    [ -z "$hardening" ] || { echo "$hardening"; fail "the programs lack hardening"; }
else
    echo "hardening not checked: this build (sanitizers or fuzzing) has its own flags"
fi

for program in kv2px2 kv2px2src; do
    status=0
    "$work/root/usr/bin/$program" "$example" "$work/$program.installed" >"$work/$program.log" ||
        status=$?
    [ "$status" -eq 0 ] || { cat "$work/$program.log"; fail "packaged $program ended with $status"; }
    "${fresh[$program]}" "$example" "$work/$program.fresh" >"$work/$program.freshlog"
    grep -qx 'Songs: 3 Patterns: 12 Instruments: 7' "$work/$program.log" ||
        { cat "$work/$program.log"; fail "packaged $program printed no statistics line"; }
    cmp "$work/$program.log" "$work/$program.freshlog" || fail "packaged $program prints otherwise"
    cmp "$work/$program.installed" "$work/$program.fresh" || fail "packaged $program writes otherwise"
done
# The programs' version is the package's: both come from the project's one version.
for program in "${programs[@]}"; do
    said=$("$work/root/usr/bin/$program" --version) || fail "packaged $program --version failed"
    [ "$said" = "$program $version" ] || fail "packaged $program --version says '$said', not $version"
done
[ "$(head -c 2 "$work/kv2px2.installed")" = P2 ] || fail "the song file does not start with P2"
echo "$(basename "$deb"): $(wc -l <"$work/files") files; Depends: $(field Depends)"
