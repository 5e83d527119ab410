#!/usr/bin/env bash
# Installs a build into a temporary prefix and validates what a desktop sees (desktop entries,
# AppStream metadata, icons, manual pages), then builds the Debian package and runs lintian on
# it. Usage: scripts/check-package.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in Lumarix Bootfeed lumarixctl switcher-sim slgtool lumarixd; do
  [ -x "$prefix/bin/$program" ] || { echo "not installed: bin/$program" >&2; exit 1; }
done
desktop-file-validate "$prefix"/share/applications/*.desktop
appstreamcli validate --no-net --explain "$prefix"/share/metainfo/*.metainfo.xml
for id in org.lumarix.Lumarix org.lumarix.Bootfeed; do
  for icon in scalable/apps/$id.svg 48x48/apps/$id.png 256x256/apps/$id.png; do
    [ -f "$prefix/share/icons/hicolor/$icon" ] || { echo "missing icon: $icon" >&2; exit 1; }
  done
done
for page in "$prefix"/share/man/man1/*.1.gz; do
  man -l "$page" >/dev/null
done
for file in share/bash-completion/completions/lumarixctl \
    lib/systemd/system/lumarixd.service lib/sysusers.d/lumarixd.conf \
    share/doc/lumarix/examples/lumarixd.conf share/lumarix/web/index.html; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for program in Lumarix Bootfeed lumarixctl switcher-sim slgtool lumarixd; do
  "$prefix/bin/$program" --version >/dev/null
done

# The service's exposure as systemd rates it, from 0 (locked down) to 10: under 2.5 it must stay.
unit="$prefix/lib/systemd/system/lumarixd.service"
if report=$(systemd-analyze security --offline=yes "$unit" 2>&1); then
  score=$(sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$report")
  [ -n "$score" ] || { echo "no exposure level in systemd-analyze's report:" >&2; echo "$report" >&2; exit 1; }
  if awk -v s="$score" 'BEGIN { exit !(s < 2.5) }'; then
    echo "lumarixd.service exposure: $score (goal under 2.5)"
  else
    grep '✗' <<<"$report" >&2
    echo "lumarixd.service exposure $score is not under 2.5" >&2
    exit 1
  fi
else
  echo "skipped: systemd-analyze security cannot run here ($(head -n 1 <<<"$report"))"
fi

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/lumarix_*.deb | head -n 1)
depends=$(dpkg-deb --field "$deb" Depends)
echo " Depends: $depends"
# lumarixd's site database goes through Qt SQL's SQLite plugin, which no link names; its HTTP
# side through Qt HTTP Server and Qt WebSockets.
for package in libqt6sql6-sqlite libqt6httpserver6 libqt6websockets6; do
  grep -qE "(^|[ ,|])$package([ ,(]|$)" <<<"$depends" || { echo "the package does not depend on $package" >&2; exit 1; }
done
# Errors fail the check; warnings are shown.
lintian --fail-on error --allow-root "$deb"
echo "package ok: $deb"
