#!/usr/bin/env bash
# What a person does under Xvfb: "Simular" on a sync job's card opens the
# preview panel over the main window with the counts and the paths
# (deletions in the danger colour) and leaves the destination as it was;
# "Fechar" closes it, and "Executar" then mirrors it
# and the stand-in notification service on a private session bus receives
# exactly one notification for the run.
# Usage: preview.sh <app_with_run> <notification_service> <artefact-dir>
set -euo pipefail
tool="$1"; service="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
bus_pid="$(sed -n 2p <<<"$bus")"
service_pid=""
trap 'kill $service_pid $bus_pid 2>/dev/null || true; if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

"$service" "$work/notifications" "$work/service-ready" &
service_pid=$!
for _ in $(seq 100); do [ -f "$work/service-ready" ] && break; sleep 0.1; done
[ -f "$work/service-ready" ] || fail "the stand-in notification service did not start"

printf '[local]\ntype = local\n' > "$RCLONE_CONFIG"
mkdir -p "$work/src/fotos" "$work/dst/antigas" "$XDG_CONFIG_HOME/quelmira-backup"
for i in $(seq 1 12); do echo "foto $i" > "$work/src/fotos/foto-$i.jpg"; done
echo "contrato" > "$work/src/contrato.pdf"
for i in 1 2 3; do echo "velha $i" > "$work/dst/antigas/velha-$i.jpg"; done
echo "rascunho" > "$work/dst/rascunho.txt"
cat > "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" <<JSON
[
  {"id": "job-mirror", "name": "Fotos da Família", "source_path": "$work/src", "remote_name": "local",
   "remote_path": "$work/dst", "mode": "Sync", "schedule": "Manual", "last_run": null,
   "last_status": "NeverRun", "last_transferred": null, "notify": true}
]
JSON
fingerprint() { (cd "$work/dst" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
before="$(fingerprint)"

"$tool" probe "$work/state" &
pid=$!
mw="$(wait_mapped 'Quelmira Backup Utility')"
# The card's buttons, once rclone was found (the remote's quota is shown).
item() { awk -v key="$1" '$1 == "item" && $4 == key { print $2, $3; exit }' "$work/state" 2>/dev/null; }
for _ in $(seq 300); do grep -q 'job-mirror|preview' "$work/state" 2>/dev/null && grep -q 'GB' "$work/state" && break; sleep 0.1; done
wait_sleeping "$pid"
read -r x y <<<"$(item 'job-mirror|preview')"
[ -n "${x:-}" ] || fail "no Simular button"
xdotool mousemove --window "$mw" "$x" "$y" click 1
for _ in $(seq 300); do [ -n "$(item 'preview_panel|Fechar')" ] && break; sleep 0.1; done
[ -n "$(item 'preview_panel|Fechar')" ] || fail "the preview panel did not open"
for _ in $(seq 300); do pgrep -P "$pid" rclone >/dev/null || break; sleep 0.1; done
settled_shot "$pid" "$mw" "$artefacts/preview-panel.png"
grep -q 'Simulação concluída' "$work/state" || fail "the panel does not show the finished preview"
[ "$(fingerprint)" = "$before" ] || fail "the preview changed the destination"
[ ! -s "$work/notifications" ] || fail "a preview sent a notification"

# Behind the panel the card cannot be reached: a click on "Executar" there
# does nothing. Then "Fechar" closes the panel and "Executar" runs the job:
# one notification.
read -r x y <<<"$(awk '$1 == "item" && $4 ~ /^job-mirror[|]/ && $NF == "Executar" { print $2, $3; exit }' "$work/state")"
[ -n "${x:-}" ] || fail "no Executar button"
xdotool mousemove --window "$mw" "$x" "$y" click 1
wait_sleeping "$pid"
[ "$(fingerprint)" = "$before" ] || fail "a click behind the preview panel ran the job"
read -r fx fy <<<"$(item 'preview_panel|Fechar')"
xdotool mousemove --window "$mw" "$fx" "$fy" click 1
for _ in $(seq 300); do [ -z "$(item 'preview_panel|Fechar')" ] && break; sleep 0.1; done
[ -z "$(item 'preview_panel|Fechar')" ] || fail "Fechar did not close the preview panel"
wait_sleeping "$pid"
read -r x y <<<"$(awk '$1 == "item" && $4 ~ /^job-mirror[|]/ && $NF == "Executar" { print $2, $3; exit }' "$work/state")"
[ -n "${x:-}" ] || fail "no Executar button"
xdotool mousemove --window "$mw" "$x" "$y" click 1
for _ in $(seq 300); do [ -s "$work/notifications" ] && break; sleep 0.1; done
[ -s "$work/notifications" ] || fail "no notification for the run"
sleep 1
[ "$(wc -l < "$work/notifications")" -eq 1 ] || fail "$(wc -l < "$work/notifications") notifications for one run"
grep -q '^1|Backup concluído: Fotos da Família|' "$work/notifications" || fail "notification: $(cat "$work/notifications")"
cp "$work/notifications" "$artefacts/preview-notifications.txt"
[ ! -e "$work/dst/rascunho.txt" ] || fail "the run did not mirror"

# A first start's sample job says it is one; its "Executar" opens the
# preview with "Executar agora", and only that starts the run.
kill "$pid"; wait "$pid" 2>/dev/null || true
rm -f "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" "$work/state"
"$tool" probe "$work/state" &
pid=$!
mw="$(wait_mapped 'Quelmira Backup Utility')"
# "Executar agora" follows its glyph.
run_now() { awk '$1 == "item" && $4 ~ /^preview_panel[|]/ && / Executar agora$/ { print $2, $3; exit }' "$work/state" 2>/dev/null; }
# The card's status begins with its glyph.
is_sample() { grep -q '^item [0-9]* [0-9]* job-1|.* Exemplo — edite antes de executar$' "$work/state" 2>/dev/null; }
for _ in $(seq 300); do is_sample && break; sleep 0.1; done
is_sample || fail "the sample's card does not say it is an example"
wait_sleeping "$pid"
read -r x y <<<"$(awk '$1 == "item" && $4 ~ /^job-1[|]/ && $NF == "Executar" { print $2, $3; exit }' "$work/state")"
[ -n "${x:-}" ] || fail "no Executar button on the sample"
xdotool mousemove --window "$mw" "$x" "$y" click 1
for _ in $(seq 300); do [ -n "$(run_now)" ] && break; sleep 0.1; done
[ -n "$(run_now)" ] || fail "the sample's Executar did not ask first"
settled_shot "$pid" "$mw" "$artefacts/sample-confirm.png"
[ ! -e "$XDG_CONFIG_HOME/quelmira-backup/history/job-1.json" ] || fail "the sample ran before it was confirmed"
read -r x y <<<"$(run_now)"
xdotool mousemove --window "$mw" "$x" "$y" click 1
for _ in $(seq 300); do [ -s "$XDG_CONFIG_HOME/quelmira-backup/history/job-1.json" ] && break; sleep 0.1; done
[ -s "$XDG_CONFIG_HOME/quelmira-backup/history/job-1.json" ] || fail "Executar agora did not run the sample"
for _ in $(seq 300); do is_sample || break; sleep 0.1; done
! is_sample || fail "the sample that ran still says it is an example"
echo "ok"
