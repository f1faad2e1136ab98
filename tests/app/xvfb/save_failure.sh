#!/usr/bin/env bash
# A configuration folder that refuses writes (mounted read-only as root,
# its permission bits taken away otherwise): a theme change and a deleted
# job show at once, and the notice names each file and the reason, and
# what is not saved (screenshot). After a restart the window shows exactly
# what was saved, and no notice. Once the folder takes writes again,
# "Tentar novamente" writes both, the notice goes away, and a restart shows
# them.
# Usage: save_failure.sh <app_with_run> <artefact-dir>
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
cfg="$XDG_CONFIG_HOME/quelmira-backup"
jobs_file="$cfg/jobs.json"
state="$work/state"
write_two_jobs "$jobs_file"

mounted=""
writable() {
  if [ -n "$mounted" ]; then umount -l "$cfg"; mounted=""; else chmod 755 "$cfg"; fi
}
trap 'writable 2>/dev/null || true; if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
if [ "$(id -u)" -eq 0 ]; then
  if ! mount --bind "$cfg" "$cfg" 2>/dev/null; then echo "no bind mount here: skipped"; exit 0; fi
  mounted=yes
  mount -o remount,bind,ro "$cfg" || { echo "no read-only remount here: skipped"; exit 0; }
  reason="sistema de arquivos somente leitura"
else
  chmod 555 "$cfg"
  reason="permissão negada"
fi
on_fail='grep -v "^item" "$state" >&2; grep "^item" "$state" | grep save_notice >&2 || true'

start_probe() {
  rm -f "$state"
  "$tool" probe "$state" &
  pid=$!
  for _ in $(seq 100); do [ -s "$state" ] && break; sleep 0.1; done
  [ -s "$state" ] || fail "no frame drawn"
  wid="$(xdotool search --sync --name '^Quelmira Backup Utility$' | head -1)"
  wait_sleeping "$pid"
}
# Clicks the first recorded control whose "scope|label" matches $1 and
# waits until the state file matches $2.
click_until() {
  local line
  line="$(grep '^item ' "$state" | grep -E -- "$1" | head -1)" || fail "control not on screen: $1"
  xdotool mousemove --window "$wid" $(awk '{print $2, $3}' <<<"$line") click 1
  for _ in $(seq 300); do grep -Eq -- "$2" "$state" && break; sleep 0.05; done
  grep -Eq -- "$2" "$state" || fail "after clicking '$1': no '$2'"
  wait_sleeping "$pid"
}
notice_has() { grep -Fqx -- "$1" <(grep -E '^item [0-9]+ [0-9]+ ([^|]*/)?save_notice\|' "$state" | sed 's/^[^|]*|//'); }
no_notice() { ! grep -Eq '^item [0-9]+ [0-9]+ ([^|]*/)?save_notice\|' "$state"; }
change_theme_and_delete() {
  click_until '\|.*Modo Claro$' '^state .* theme=1 '
  click_until 'job-1\|delete' '^state .* jobs=job-2, '
}

# Shown as done, and marked as not saved.
start_probe
change_theme_and_delete
notice_has "Alterações não salvas" || fail "no notice"
notice_has "Não foi possível salvar $cfg/jobs.json: $reason" || fail "jobs.json not named"
notice_has "Não foi possível salvar $cfg/settings.json: $reason" || fail "settings.json not named"
notice_has "Ainda não salvo: rotinas, configurações" || fail "what is not saved is not listed"
settled_shot "$pid" "$wid" "$artefacts/save-notice.png"
grep -q '"job-1"' "$jobs_file" || fail "jobs.json changed in a read-only folder"
stop_program

# A restart shows what is on disk, and that is all saved.
start_probe
grep -q '^state .* theme=0 jobs=job-1,job-2, ' "$state" || fail "restart does not show what was saved: $(grep '^state' "$state")"
no_notice || fail "notice after a restart with nothing unsaved"

# Writes refused at first, then taken: "Tentar novamente" writes both.
change_theme_and_delete
notice_has "Ainda não salvo: rotinas, configurações" || fail "second change not marked"
writable
click_until 'save_notice\|retry_saves$' '^frames'
for _ in $(seq 100); do no_notice && break; sleep 0.1; done
no_notice || fail "notice still shown after a retry that wrote everything"
grep -q '"job-1"' "$jobs_file" && fail "the deletion was not written"
grep -q '"theme": *"Light"' "$cfg/settings.json" || fail "the theme was not written: $(cat "$cfg/settings.json")"
stop_program
start_probe
grep -q '^state .* theme=1 jobs=job-2, ' "$state" || fail "restart after the retry: $(grep '^state' "$state")"
stop_program
echo "ok"
