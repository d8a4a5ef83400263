#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop files as `cmake --install` lays them out: the menu entry, the AppStream metadata and
# the file types pass their own validators and agree on one name and one list of types; the icon
# is there at every size, with those pixels, not blank, and its SVG draws the same picture; the
# file types, read into a MIME database of the test's own, name Corvan's files by name and by
# content and nothing else. And the metadata's screenshot script draws the program.
#
#   desktop_files_test.sh CMAKE BUILD_DIR SOURCE_DIR PROJECT_VERSION CORVAN
set -uo pipefail
CMAKE=$1 BUILD=$2 SOURCE=$3 VERSION=$4 CORVAN=$5
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli update-mime-database xmllint gio convert compare rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup-deps --test installs it)"; exit 1; }
done

PREFIX=$WORK/prefix
if ! out=$("$CMAKE" --install "$BUILD" --component desktop --prefix "$PREFIX" 2>&1); then
  echo "FAIL: cmake --install --component desktop:"; echo "$out"; exit 1
fi
SHARE=$PREFIX/share

# One entry; its name is the id everything else uses.
mapfile -t entries < <(find "$SHARE/applications" -name '*.desktop' 2>/dev/null)
[ ${#entries[@]} -eq 1 ] || { echo "FAIL: ${#entries[@]} desktop entries in $SHARE/applications, expected 1"; exit 1; }
ENTRY=${entries[0]}
ID=$(basename "$ENTRY" .desktop)
key() { sed -n "s/^$1=//p" "$ENTRY"; }

# --- the menu entry ---
out=$(desktop-file-validate "$ENTRY" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has something to say: $out"
[ "$(key Exec)" = "corvan %f" ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = "$ID" ] || fail "Icon is '$(key Icon)', not the entry's id $ID"
[ "$(key Terminal)" = false ] || fail "Terminal is '$(key Terminal)'"
for c in AudioVideo Audio Music Midi; do
  tr ';' '\n' <<<"$(key Categories)" | grep -qx "$c" || fail "Categories '$(key Categories)' lack $c"
done
[ -n "$(key Keywords)" ] || fail "no Keywords"

# --- the file types ---
MIME=$SHARE/mime/packages/corvan.xml
xmllint --noout "$MIME" || fail "corvan.xml is not well-formed XML"
mapfile -t types < <(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$MIME")
[ ${#types[@]} -eq 3 ] || fail "corvan.xml defines ${#types[@]} types: ${types[*]}"
# The entry offers to open exactly those.
[ "$(tr ';' '\n' <<<"$(key MimeType)" | sed '/^$/d' | sort)" = "$(printf '%s\n' "${types[@]}" | sort)" ] ||
  fail "MimeType '$(key MimeType)' is not the types of corvan.xml (${types[*]})"

# A database of the test's own beside the system's (for text/plain and the like).
DB=$WORK/data
mkdir -p "$DB/mime/packages"
cp "$MIME" "$DB/mime/packages/"
out=$(XDG_DATA_DIRS="$DB:/usr/share" update-mime-database "$DB/mime" 2>&1) || fail "update-mime-database: $out"
[ -z "$out" ] || fail "update-mime-database warns: $out"
type_of() { XDG_DATA_HOME=$WORK/none XDG_DATA_DIRS="$DB:/usr/share" gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }

S=$WORK/samples
mkdir -p "$S"
factory=$(find "$SOURCE/Resources/presets" -name '*.crvp' | sort | head -n 1)
cp "$factory" "$S/patch.crvp"
cp "$factory" "$S/patch"
# The arpeggio and controller-map writers' first lines, as their golden tests pin them.
printf '{\n\t"version": 1,\n\t"arpeggiator": {\n\t\t"sortOrder": 2,\n\t\t"velocityMode": 0,\n\t},\n\t"params": {\n\t},\n}\n' >"$S/arpeggio"
printf '{\n\t"version": 1,\n\t"mapping": {\n\t\t"vcf0_freq_k": [74, 0],\n\t}\n}\n' >"$S/ccmap"
printf '{\n\t"version": 12,\n\t"mapping": {\n\t}\n}\n' >"$S/ccmap-v12"
# Near misses: another of the engine's files, and JSON that only looks alike.
printf '{\n\t"version": 1,\n\t"programchange": {\n\t\t[0]: "PIANO",\n\t}\n}\n' >"$S/pgmmap"
printf '{"globals": {"ver": 2}}\n' >"$S/json"
printf '{\n\t"version": 1,\n\t"arpeggiator_x": {\n\t}\n}\n' >"$S/arp-lookalike"
# By name whatever the content (a user's file may be indented otherwise).
printf 'hello\n' >"$S/spaces.crva"
printf 'hello\n' >"$S/map.crvc"
# file <TAB> expected type
while IFS=$'\t' read -r file want; do
  got=$(type_of "$S/$file")
  [ "$got" = "$want" ] || fail "$file reads as '$got', expected '$want'"
done <<'CASES'
patch.crvp	application/x-corvan-preset
patch	application/x-corvan-preset
arpeggio	application/x-corvan-arpeggio
ccmap	application/x-corvan-ccmap
ccmap-v12	application/x-corvan-ccmap
pgmmap	text/plain
json	text/plain
arp-lookalike	text/plain
spaces.crva	application/x-corvan-arpeggio
map.crvc	application/x-corvan-ccmap
CASES

# --- the AppStream metadata ---
META=$SHARE/metainfo/$ID.metainfo.xml
if [ ! -f "$META" ]; then
  fail "no $META"
else
  out=$(appstreamcli validate --no-net --no-color "$META" 2>&1) || fail "appstreamcli validate: $out"
  grep -q "<id>$ID</id>" "$META" || fail "the metadata's id is not $ID"
  grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$META" || fail "the metadata does not launch $ID.desktop"
  grep -q "<release version=\"$VERSION\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$META" || fail "no release $VERSION with a date"
  for b in corvan corvan-render; do grep -q "<binary>$b</binary>" "$META" || fail "the metadata does not provide $b"; done
  for t in "${types[@]}"; do grep -q "<mediatype>$t</mediatype>" "$META" || fail "the metadata does not provide $t"; done
fi

# --- the icon ---
ICONS=$SHARE/icons/hicolor
for size in 16 22 24 32 48 64 128 256 512; do
  png=$ICONS/${size}x$size/apps/$ID.png
  [ -f "$png" ] || { fail "no ${size}x$size icon"; continue; }
  # The header's width and height (big-endian at bytes 16 and 20).
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "the ${size}x$size icon is $w x $h pixels"
  # The faceplate covers most of the square (less its margin and corners): a blank or stray
  # drawing does not.
  cover=$(convert "$png" -alpha extract -format '%[fx:mean]' info: 2>/dev/null)
  awk -v c="$cover" 'BEGIN { exit !(c > 0.65) }' || fail "the ${size}x$size icon covers only '$cover' of its square"
done
SVG=$ICONS/scalable/apps/$ID.svg
if [ -f "$SVG" ]; then
  xmllint --noout "$SVG" || fail "the scalable icon is not well-formed XML"
  # Drawn by the icon theme's own SVG renderer, it is the 256-pixel icon.
  if rsvg-convert -w 256 -h 256 -o "$WORK/svg.png" "$SVG"; then
    rmse=$(compare -metric RMSE "$WORK/svg.png" "$ICONS/256x256/apps/$ID.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
    awk -v e="$rmse" 'BEGIN { exit !(e != "" && e < 0.02) }' || fail "the scalable icon drawn at 256 pixels differs from the PNG (RMSE '$rmse')"
  else
    fail "rsvg-convert cannot draw the scalable icon"
  fi
else
  fail "no scalable icon"
fi

# --- the screenshot a packager publishes for the metadata ---
shot=$WORK/shot/screenshot.png
if out=$("$CMAKE" -D CORVAN="$CORVAN" -D OUT="$shot" -D WORK="$WORK/shot-data" -P "$SOURCE/packaging/desktop/screenshot.cmake" 2>&1); then
  read -r w h < <(od -An -tu1 -j16 -N8 "$shot" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "1280 800" ] || fail "the screenshot is $w x $h pixels"
  # The strips are hidden and the view scrolled as asked: the defaults say so.
  for k in controllerTopHidden controllerBottomHidden; do
    grep -A1 "<key>$k</key>" "$WORK/shot-data/config/defaults.plist" | grep -q '<true/>' || fail "the screenshot's defaults do not hide $k"
  done
  [ "$(grep -c '<key>modularContentOffset</key>' "$WORK/shot-data/config/defaults.plist")" = 1 ] || fail "modularContentOffset is not set once"
else
  fail "screenshot.cmake: $out"
fi

[ "$failures" -eq 0 ] && echo "desktop files: entry, metadata, file types and icons all check"
exit "$failures"
