#!/usr/bin/env bash
# Builds the release package the program's updater installs:
#   <out-dir>/quelmira-backup-utility-<tag>-linux-<arch>.tar.gz
# holding one folder, quelmira-backup-utility-<tag>/, laid out as an
# installation prefix (bin/quelmira-backup, share/applications,
# share/icons/hicolor, share/doc), and bin/rclone when QUELMIRA_PACKAGE_RCLONE
# names an rclone executable to ship.
#
# When QUELMIRA_SIGNING_KEY names a minisign secret key file, the package is
# signed with it (<package>.minisig, trusted comment
# "quelmira-backup-utility <tag>", as the updater requires). No key is ever
# looked for anywhere else.
#
# Usage: package.sh <build-dir> [out-dir]
# TAG overrides the tag (default: v<project version>); ARCH the machine name
# (default: uname -m); SOURCE_DATE_EPOCH the files' time (default: the last
# commit's).
set -euo pipefail

build_dir="$(cd "${1:?usage: package.sh <build-dir> [out-dir]}" && pwd)"
out_dir="${2:-$build_dir/package}"
mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
tag="${TAG:-v$version}"
case "$tag" in
  */* | *..* | "" | -*) echo "package.sh: unusable tag '$tag'" >&2; exit 2 ;;
esac
arch="${ARCH:-$(uname -m)}"
top="quelmira-backup-utility-$tag"
package="$out_dir/$top-linux-$arch.tar.gz"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build_dir" --prefix "$stage/$top" --strip > /dev/null
# The desktop entry of a package names no machine's folder: the program
# writes its own, with its real path, when it first starts.
sed -i -e 's|^Exec=.*|Exec=quelmira-backup|' -e 's|^TryExec=.*|TryExec=quelmira-backup|' \
  "$stage/$top/share/applications/quelmira-backup.desktop"
if [ -n "${QUELMIRA_PACKAGE_RCLONE:-}" ]; then
  install -m 0755 "$QUELMIRA_PACKAGE_RCLONE" "$stage/$top/bin/rclone"
fi
found="$(find "$stage" -type f -iname quelmira-backup | wc -l)"
if [ "$found" != 1 ]; then
  echo "package.sh: the package must hold exactly one file named quelmira-backup (found $found)" >&2
  exit 1
fi

rm -f "$package" "$package.minisig"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$top" | gzip -n -9 > "$package"

if [ -n "${QUELMIRA_SIGNING_KEY:-}" ]; then
  if [ ! -f "$QUELMIRA_SIGNING_KEY" ]; then
    echo "package.sh: QUELMIRA_SIGNING_KEY names no file: $QUELMIRA_SIGNING_KEY" >&2
    exit 1
  fi
  minisign -S -s "$QUELMIRA_SIGNING_KEY" -m "$package" -t "quelmira-backup-utility $tag" > /dev/null
  echo "$package.minisig"
fi
echo "$package"
