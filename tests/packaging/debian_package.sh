#!/usr/bin/env bash
# Makes the Debian package of the build with its own packaging command
# (cpack, as scripts/package does) and checks its make-up without installing
# it: every file under /usr and owned by root, the program, its web engine,
# menu entry, icons, metadata and changelog there, the menu entry naming
# /usr/bin/zorvik, the control fields, the run-time dependencies read from
# the built program among them, no maintainer scripts, and lintian's verdict:
# nothing but the missing copyright file and manual page.
#
#   debian_package.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack failed" >&2
  exit 1
}
debs=("$work"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vornask_0.1.0_$arch.deb" ] || fail "the package file is named $(basename "$deb")"

echo "== contents"
dpkg-deb -c "$deb" | tee "$work/contents"
# Owner, then path, of every member.
awk '{print $2, $6}' "$work/contents" >"$work/members"
outside=$(awk '$2 != "./" && $2 != "./usr/" && $2 !~ /^\.\/usr\//' "$work/members")
[ -z "$outside" ] || fail "members outside /usr: $outside"
not_root=$(awk '$1 != "root/root"' "$work/members")
[ -z "$not_root" ] || fail "members not owned by root: $not_root"
app_id=com.zorvik.win
modules=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zorvik
wanted=(./usr/bin/zorvik "$modules/libzorvik-web.so" "$modules/web-extensions/libzorvik-web-memory.so" "$modules/libzorvik-http.so" "$modules/libzorvik-sound.so" "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml"
        "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" ./usr/share/doc/vornask/changelog.gz)
for size in 16 24 32 48 64 128 256; do wanted+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
for member in "${wanted[@]}"; do
  awk -v m="$member" '$2 == m {found = 1} END {exit !found}' "$work/members" || fail "$member is missing"
done

entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/applications/$app_id.desktop")
grep -qx "Exec=/usr/bin/zorvik" <<<"$entry" || fail "the menu entry does not start /usr/bin/zorvik: $entry"

echo "== control"
dpkg-deb -f "$deb" | tee "$work/control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vornask ] || fail "Package is $(field Package)"
[ "$(field Version)" = 0.1.0 ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libpulse0; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends, read from the program, lacks $library: $depends"
done

# The modules are opened by path from the program's own folder: nothing for
# ldconfig, so no script runs at install or removal.
control_members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control_members" = "control md5sums " ] || fail "the control archive holds: $control_members"

echo "== lintian"
# (It warns when run as root, as a test container may be.)
lintian --tag-display-limit 0 "$deb" 2>"$work/lintian.err" | tee "$work/lintian" || true
grep -v "running with root privileges" "$work/lintian.err" >&2 || true
# The one tag always there shows that lintian did look at the package.
grep -qx 'E: vornask: no-copyright-file' "$work/lintian" || fail "lintian gave no verdict on the package"
unexpected=$(grep -Ev '^[EW]: vornask: (no-copyright-file|no-manual-page \[usr/bin/zorvik\])$' "$work/lintian" || true)
[ -z "$unexpected" ] || fail "lintian reports more than the missing copyright file and manual page: $unexpected"

[ $failed = 0 ] && echo "debian package: ok"
exit $failed
