#!/usr/bin/env bash
# Generates the locales the window tests run under (ja_JP.UTF-8, the program's users' own),
# when the system has not generated them yet. Needs Debian's locales package.
set -euo pipefail
wanted=("ja_JP.UTF-8 UTF-8")
missing=()
for entry in "${wanted[@]}"; do
  name=${entry%% *}
  # locale -a spells them in lower case without the dash: ja_JP.utf8
  short=$(tr '[:upper:]' '[:lower:]' <<< "${name/UTF-8/utf8}")
  locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qxF "$short" || missing+=("$entry")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Generating locales: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
for entry in "${missing[@]}"; do
  # Uncommented where the list has it, added where it has not.
  if grep -qxF "# $entry" /etc/locale.gen; then
    "${sudo[@]}" sed -i "s/^# \(${entry//./\\.}\)\$/\1/" /etc/locale.gen
  elif ! grep -qxF "$entry" /etc/locale.gen; then
    echo "$entry" | "${sudo[@]}" tee -a /etc/locale.gen > /dev/null
  fi
done
"${sudo[@]}" locale-gen
