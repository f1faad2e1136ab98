#!/usr/bin/env bash
# The main window as people really fill it: 300 jobs, one with a long name
# and a long source and destination, a remote that cannot report a quota,
# and a real rclone run in progress. Screenshots of the jobs page and the
# logs page at the minimum size (760 x 520) and the initial size
# (1040 x 720), in the dark and the light theme, named
# <prefix>_<theme>_<page>_<width>x<height>.png.
# Usage: crowded_window.sh <app_with_run> <artefact-dir> [prefix]
set -euo pipefail
tool="$1"; artefacts="$2"; prefix="${3:-crowded}"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
export RCLONE_BWLIMIT=64k
long_dir="$HOME/Documentos/Empresa/Departamento Financeiro/Contabilidade/Relatórios Anuais/2024/Fechamento do Exercício"
mkdir -p "$long_dir" "$XDG_CONFIG_HOME/quelmira-backup" "$work/remote"
printf '[local]\ntype = local\n[memoria]\ntype = memory\n' > "$RCLONE_CONFIG"
head -c 4194304 /dev/zero > "$long_dir/balanco-patrimonial-consolidado.pdf"
for i in 1 2 3 4 5 6; do echo "nota $i" > "$long_dir/nota-fiscal-$i.xml"; done

jobs_file="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
{
  echo "["
  printf '{"id": "job-long", "name": "Backup completo dos documentos fiscais, contratos assinados e comprovantes do escritório central (2019 a 2025)",
   "source_path": "%s", "remote_name": "local",
   "remote_path": "%s/Backups/Empresa/Financeiro/Contabilidade/Relatorios-Anuais/2024/Fechamento", "mode": "Sync",
   "schedule": "Manual", "last_run": "2026-12-14T06:23:00-03:00", "last_status": "Success",
   "last_transferred": "840 MB (320 arquivos)"},\n' "$long_dir" "$work/remote"
  for i in $(seq 2 300); do
    mode=Copy; [ $((i % 2)) -eq 0 ] && mode=Sync
    sep=","; [ "$i" -eq 300 ] && sep=""
    status='"NeverRun"'; [ $((i % 3)) -eq 0 ] && status='{"Failed": "Backup finalizado com código de erro 3"}'
    echo "{\"id\": \"job-$i\", \"name\": \"Rotina $i\", \"source_path\": \"~/pasta-$i\", \"remote_name\": \"memoria\",
     \"remote_path\": \"destino/$i\", \"mode\": \"$mode\", \"schedule\": \"Manual\", \"last_run\": null,
     \"last_status\": $status, \"last_transferred\": null}$sep"
  done
  echo "]"
} > "$jobs_file"

start_run() {
  local tool="$1" mode="$2" job="$3" ready="$4"
  rm -f "$ready" "$ready.frames"
  "$tool" "$mode" "$job" "$ready" &
  pid=$!
  for _ in $(seq 300); do [ -f "$ready" ] && break; sleep 0.1; done
  [ -f "$ready" ] || fail "$mode: no progress on screen"
}
shoot() {
  local theme="$1" page="$2" lower
  lower="$(tr 'A-Z' 'a-z' <<<"$theme")"
  printf '{"theme": "%s", "preset": "SmallFiles", "transfers": 4, "checkers": 8, "fast_list": true,
    "drive_chunk_size": "64M", "tpslimit": 4, "buffer_size": "16M", "low_level_retries": 10}\n' "$theme" \
    > "$XDG_CONFIG_HOME/quelmira-backup/settings.json"
  local mode=run; [ "$page" = logs ] && mode=logs
  # a fresh destination, so that every run copies the small files too
  rm -rf "$work/remote" && mkdir -p "$work/remote"
  start_run "$tool" "$mode" job-long "$work/ready"
  local wid; wid="$(xdotool search --sync --name '^Quelmira Backup Utility$' | head -1)"
  for size in 760x520 1040x720; do
    xdotool windowsize --sync "$wid" "${size%x*}" "${size#*x}" 2>/dev/null ||
      xdotool windowsize "$wid" "${size%x*}" "${size#*x}"
    # a few frames of progress at the new size
    local frames; frames="$(cat "$work/ready.frames" 2>/dev/null || echo 0)"
    for _ in $(seq 50); do
      [ "$(cat "$work/ready.frames" 2>/dev/null || echo 0)" -ge $((frames + 3)) ] && break
      sleep 0.1
    done
    info="$(xwininfo -id "$wid")"
    grep -q "Width: ${size%x*}" <<<"$info" || fail "window not resized to $size: $info"
    import -window "$wid" "$artefacts/${prefix}_${lower}_${page}_${size}.png"
  done
  for child in $(pgrep -P "$pid" || true); do kill "$child" 2>/dev/null || true; done
  stop_program
}
for theme in Dark Light; do
  shoot "$theme" jobs
  shoot "$theme" logs
done
echo "ok"
