#!/usr/bin/env bash
# Opens the API description UI of a running service in headless Chromium and
# checks that the page rendered the card operations from doc.json.
#
# Usage: tests/swagger_ui_chromium.sh BASE_URL     (e.g. http://127.0.0.1:8080)
# Exit status: 0 when every operation is in the rendered page, 1 when one is
# missing, 77 when chromium is not installed (the "skipped" status of CTest's
# SKIP_RETURN_CODE).
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BASE_URL" >&2
  exit 2
fi
page="${1%/}/pumtra/swagger/index.html"

if ! command -v chromium >/dev/null; then
  echo "SKIP: chromium is not installed (scripts/setup installs it)"
  exit 77
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
dom=$(chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --virtual-time-budget=10000 --dump-dom "$page" 2>"$profile/stderr")
status=$?
if [ $status -ne 0 ] || [ -z "$dom" ]; then
  echo "FAIL: chromium could not load $page (status $status)"
  tail -n 20 "$profile/stderr"
  exit 1
fi

expected=(
  "Pumtra接口"
  "Pumtra管理"
  "根据过滤器查询Pumtra数据"
  "保存一条Pumtra数据到数据库"
  "根据id查询Pumtra数据"
  "根据id从数据库删除一条Pumtra数据"
  "根据id更新Pumtra数据"
)
missing=0
for text in "${expected[@]}"; do
  if grep -qF -- "$text" <<<"$dom"; then
    echo "ok: $text"
  else
    echo "missing: $text"
    missing=1
  fi
done
if [ $missing -ne 0 ]; then
  echo "FAIL: the UI at $page did not render every operation"
  exit 1
fi
echo "PASS: the UI at $page rendered every operation"
