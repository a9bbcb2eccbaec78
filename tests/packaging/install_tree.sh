#!/usr/bin/env bash
# Installs the build into a temporary prefix (with a blank in its name, as a
# home folder may have) and checks what a desktop needs of it: the program;
# its web engine where the program looks for it, and the web processes'
# module in the folder beside it where the engine looks for it; the menu
# entry, valid, naming the installed program, the icon and the windows'
# class; the icon in every size of the icon theme and as a picture; the
# AppStream metadata; the changelog; and nothing else.
#
#   install_tree.sh <build folder>
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
}

app_id=com.zorvik.win
sizes=(16 24 32 48 64 128 256)
modules=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zorvik
expected=(bin/zorvik "$modules/libzorvik-web.so" "$modules/web-extensions/libzorvik-web-memory.so" "$modules/libzorvik-http.so" "$modules/libzorvik-sound.so" "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
          "share/icons/hicolor/scalable/apps/$app_id.svg" share/doc/vornask/changelog.gz)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
  fail "the installed files are not the ones expected (< expected, > installed)"
[ -x "$prefix/bin/zorvik" ] || fail "the program is not executable"
# The program loads its modules through its run path, which must lead there
# from wherever the install put it, and never into the build folder.
runpath=$(readelf -d "$prefix/bin/zorvik" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
IFS=: read -r -a run_dirs <<<"$runpath"
for dir in "${run_dirs[@]}"; do
  [[ $dir == '$ORIGIN'* ]] || fail "the program's run path leaves the install: $runpath"
done
for module in libzorvik-web.so libzorvik-http.so libzorvik-sound.so; do
  found=0
  for dir in "${run_dirs[@]}"; do
    [ -f "${dir/'$ORIGIN'/$prefix/bin}/$module" ] && found=1
  done
  [ $found = 1 ] || fail "the program's run path ($runpath) does not lead to $module"
done

entry="$prefix/share/applications/$app_id.desktop"
if ! report=$(desktop-file-validate "$entry" 2>&1) || [ -n "$report" ]; then
  fail "desktop-file-validate: $report"
fi
# Each key once, with exactly this value (the program's path is quoted for
# the blank in it).
for line in \
    "Name=Vornask" \
    "Comment=Vornask：按住说话，松开就是写好的 —— Linux 语音输入" \
    "Exec=\"$prefix/bin/zorvik\"" \
    "Icon=$app_id" \
    "Categories=Utility;Accessibility;" \
    "StartupWMClass=$app_id"; do
  [ "$(grep -c "^${line%%=*}=" "$entry")" = 1 ] && grep -qxF -- "$line" "$entry" ||
    fail "the menu entry lacks the line: $line"
done

# A PNG's size is in its header, right after the signature and the IHDR
# chunk's length and type: width and height, four bytes each, big-endian.
png_size() {
  local bytes
  read -r -a bytes < <(od -An -v -tu1 -N24 "$1" | tr -s ' \n' ' ')
  [ "${#bytes[@]}" = 24 ] || return 1
  [ "${bytes[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || return 1
  [ "${bytes[*]:12:4}" = "73 72 68 82" ] || return 1
  local width=$(( (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19] ))
  local height=$(( (bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23] ))
  echo "${width}x${height}"
}
for size in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || continue
  got=$(png_size "$png") || got="not a PNG"
  [ "$got" = "${size}x${size}" ] || fail "the ${size} px icon is $got"
done
cmp -s "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" "$source_dir/frontend/public/app-icon.svg" ||
  fail "the scalable icon is not the application's picture"

metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/metainfo.log" 2>&1 || {
  cat "$work/metainfo.log" >&2
  fail "the AppStream metadata does not validate"
}

[ $failed = 0 ] && echo "install tree: ok"
exit $failed
