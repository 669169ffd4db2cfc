#!/usr/bin/env bash
# The gallery page as it is published: a real run makes a destination with awkward names, a
# loopback server that names no character set serves it, an HTML validator reads the page, and
# Chromium (desktop and phone) and Firefox load it.
#   run-browser-test.sh FIXTURE PROGRAM_FOLDER WORK_DIR
# SCREENSHOTS=DIR also saves the phone's and Firefox's view of the page into DIR.
# Exits 77 (skipped) only when a browser or node is not installed.
set -euo pipefail
fixture=$1 program_folder=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)

# Versions that run on the distribution's node and drive its Firefox over WebDriver BiDi.
puppeteer_version=24.43.1
validator_version=9.7.1

chromium=${CHROMIUM:-$(command -v chromium || true)}
firefox=${FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
missing=()
[ -n "$chromium" ] || missing+=(chromium)
[ -n "$firefox" ] || missing+=(firefox-esr)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: not installed: ${missing[*]} (they are in debian-packages-browser.txt: make browser-deps)"
  exit 77
fi

modules=$work/node_modules
installed() { node -p "require('$modules/$1/package.json').version" 2>/dev/null || true; }
if [ "$(installed puppeteer-core)" != "$puppeteer_version" ] || [ "$(installed html-validate)" != "$validator_version" ]; then
  mkdir -p "$work"
  npm install --prefix "$work" --no-audit --no-fund --no-save --loglevel=error \
    "puppeteer-core@$puppeteer_version" "html-validate@$validator_version"
fi

# The destination and whatever the browsers keep of a session go into a folder of their own.
run=$(mktemp -d "${TMPDIR:-/tmp}/gallery-browser-test.XXXXXXXX")
trap 'rm -rf "$run"' EXIT
# Backups of the page the fixture's second run makes stay in the run's folder too.
export XDG_STATE_HOME=$run/state
"$fixture" "$program_folder" "$run"

"$modules/.bin/html-validate" --config "$here/htmlvalidate.json" "$run/site/sample.html" "$run/rerun/sample.html"

HOME=$run CHROMIUM=$chromium FIREFOX=$firefox node "$here/gallery-in-browsers.mjs" "$run/site" "$modules"
# The page the user added to, run over again.
HOME=$run CHROMIUM=$chromium FIREFOX=$firefox ADDITIONS=1 node "$here/gallery-in-browsers.mjs" "$run/rerun" "$modules"
