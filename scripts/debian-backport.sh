#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Readies debian/ for a build on this system's Debian stable release, as Debian readies a
# package of unstable for a stable release: a changelog entry VERSION~debNu1 for RELEASE,
# so that the version comes from the changelog and sorts before unstable's; the debhelper
# compat level and Standards-Version lowered to the newest that the release's debhelper and
# lintian know; Priority and Rules-Requires-Root named, which its dpkg does not default; and
# the overrides its older lintian needs.
# debian/ is written for unstable: there, and in testing, it does nothing.
# Usage: scripts/debian-backport.sh [TREE]   (TREE: the source tree, this script's by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
fail() { echo "debian-backport.sh: $*" >&2; exit 1; }
. /etc/os-release
[ "${ID:-}" = debian ] || fail "not a Debian system: $PRETTY_NAME"
[ -n "${VERSION_ID:-}" ] || { echo "debian-backport.sh: $PRETTY_NAME takes debian/ as it is"; exit 0; }
version=$(dpkg-parsechangelog -S Version)
[[ $version != *~deb* ]] || fail "debian/changelog is already a stable release's ($version)"

backport=$version~deb${VERSION_ID}u1
{
  printf '%s (%s) %s; urgency=medium\n\n' "$(dpkg-parsechangelog -S Source)" "$backport" "$VERSION_CODENAME"
  printf '  * Rebuild for %s.\n\n' "$PRETTY_NAME"
  printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -S Maintainer)" "$(date -R)"
  cat debian/changelog
} >debian/changelog.new
mv debian/changelog.new debian/changelog

compat=$(sed -n 's/.*debhelper-compat (= \([0-9]*\)).*/\1/p' debian/control)
stable=$(dh_assistant supported-compat-levels | sed -n 's/.*"HIGHEST_STABLE_COMPAT_LEVEL":\([0-9]*\).*/\1/p')
[ -n "$compat" ] && [ -n "$stable" ] || fail "no debhelper compat level in debian/control or from dh_assistant"
if [ "$stable" -lt "$compat" ]; then
  sed -i "s/debhelper-compat (= $compat)/debhelper-compat (= $stable)/" debian/control
fi

standards=$(sed -n 's/^Standards-Version: *//p' debian/control)
# The newest policy release lintian knows (4.6.2.0 is Standards-Version 4.6.2).
known=$(grep -o '"version" *: *"[0-9.]*"' /usr/share/lintian/data/debian-policy/releases.json \
  | head -n 1 | grep -o '[0-9][0-9.]*' | cut -d. -f1-3)
[ -n "$known" ] || fail "lintian names no policy release"
if dpkg --compare-versions "$known" lt "$standards"; then
  sed -i "s/^Standards-Version: .*/Standards-Version: $known/" debian/control
fi
# lintian before unstable's 2.143.0 measures lines in binary files too.
if dpkg --compare-versions "$(dpkg-query -W -f '${Version}' lintian)" lt 2.143.0; then
  cat >>debian/source/lintian-overrides <<'EOF'
# Test clips, stream headers and fuzz seeds are binary media, which has no lines.
very-long-line-length-in-source-file * [fuzz/corpus/*]
very-long-line-length-in-source-file * [tests/fixtures/*]
very-long-line-length-in-source-file * [tests/host/fixtures/*]
EOF
fi
grep -q '^Priority:' debian/control || sed -i '0,/^Section:.*/s//&\nPriority: optional/' debian/control
grep -q '^Rules-Requires-Root:' debian/control \
  || sed -i '0,/^Standards-Version:.*/s//&\nRules-Requires-Root: no/' debian/control
echo "debian-backport.sh: $backport, debhelper compat $(sed -n 's/.*debhelper-compat (= \([0-9]*\)).*/\1/p' debian/control), Standards-Version $(sed -n 's/^Standards-Version: *//p' debian/control)"
