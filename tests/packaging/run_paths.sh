#!/usr/bin/env bash
# Checks the run path of every program and library built in the build
# folder: each element is an absolute folder or one beside the file
# ($ORIGIN). The loader reads an empty element, or a relative one, from the
# working folder, so a library planted there would run inside the program.
#
#   run_paths.sh <build folder>
set -euo pipefail
build=$1
failed=0
checked=0
while IFS= read -r -d '' file; do
  # Only ELF files: the scripts and data beside them have no run path.
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    # A trailing empty element is kept by reading up to an added end mark.
    IFS=: read -r -a elements <<<"$path:."
    unset 'elements[${#elements[@]}-1]'
    for element in "${elements[@]}"; do
      if [[ $element != /* && $element != '$ORIGIN'* && $element != '${ORIGIN}'* ]]; then
        echo "FAIL: $file: the run path [$path] has the element «$element», read from the working folder" >&2
        failed=1
      fi
    done
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$build" -path "$build/CMakeFiles" -prune -o -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
((checked > 0)) || { echo "FAIL: no program or library found in $build" >&2; exit 1; }
[ $failed = 0 ] && echo "run paths: $checked programs and libraries checked"
exit $failed
