#!/bin/sh
# Renders one generated manual page and fails on any warning the formatter gives.
# Exit 77 (skipped) where groff is not installed.
page=$1
command -v groff >/dev/null || { echo "groff is not installed (Debian: groff-base)"; exit 77; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
# Every page of the package is in one section of the manual, under one header.
grep -q '^\.TH .*"User Commands"' "$page" || { echo "$page: its header is not \"User Commands\""; exit 1; }
