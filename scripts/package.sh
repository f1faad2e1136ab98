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
# The tag is the version the packed program answers to --version, with a
# leading "v"; TAG, when given, must name that same version, otherwise
# nothing is packed (a package whose program calls itself another version
# would be offered again and again after installing).
#
# Usage: package.sh <build-dir> [out-dir]
# TAG the expected tag (default: v<the program's version>); ARCH the machine
# name (default: uname -m); SOURCE_DATE_EPOCH the files' time (default: the
# last commit's); QUELMIRA_PACKAGE_PROGRAM an executable packed in place of
# the build's own (a release rehearsal's newer program).
set -euo pipefail

build_dir="$(cd "${1:?usage: package.sh <build-dir> [out-dir]}" && pwd)"
out_dir="${2:-$build_dir/package}"
mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

arch="${ARCH:-$(uname -m)}"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build_dir" --prefix "$stage/prefix" --strip > /dev/null
if [ -n "${QUELMIRA_PACKAGE_PROGRAM:-}" ]; then
  install -m 0755 "$QUELMIRA_PACKAGE_PROGRAM" "$stage/prefix/bin/quelmira-backup"
  # Stripped as cmake --install --strip does the build's own (not a script).
  strip "$stage/prefix/bin/quelmira-backup" 2>/dev/null || true
fi

# The staged program names its own version, as the updater will ask it:
# no display, a clean environment, ten seconds at most.
answer="$(env -i PATH=/usr/bin:/bin HOME="$stage" timeout 10 "$stage/prefix/bin/quelmira-backup" --version 2>&1 | head -c 4096)" || {
  echo "package.sh: the staged program did not answer --version: $answer" >&2
  exit 1
}
version="$(printf '%s\n' "$answer" | sed -n '1s/^quelmira-backup \([^ ]*\)$/\1/p')"
if [ -z "$version" ]; then
  echo "package.sh: unexpected answer to --version: $answer" >&2
  exit 1
fi
tag="${TAG:-v$version}"
case "$tag" in
  */* | *..* | "" | -*) echo "package.sh: unusable tag '$tag'" >&2; exit 2 ;;
esac
if [ "${tag#v}" != "$version" ]; then
  echo "package.sh: TAG $tag differs from the program's version $version (set the project version or QUELMIRA_VERSION_OVERRIDE and build again)" >&2
  exit 1
fi
top="quelmira-backup-utility-$tag"
package="$out_dir/$top-linux-$arch.tar.gz"
mv "$stage/prefix" "$stage/$top"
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
