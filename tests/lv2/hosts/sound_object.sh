#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bundle's two shared objects keep to their sides: the sound object (corvan.so) needs no
# window-system, drawing or toolkit library, directly or through another library, and plays
# where no display exists; the panel object (corvan_ui.so) shows a host nothing but its UI
# descriptor, and the sound object nothing but the plug-in descriptor. The sound object's thread-locals
# take no dynamic TLS, whose first use on a thread (a host's audio thread) calls malloc.
# Usage: sound_object.sh LV2_DIR CORVAN_RENDER
source "$(dirname "$0")/common.sh"
[ $# -eq 2 ] || fail "usage: $0 LV2_DIR CORVAN_RENDER"
export LV2_PATH=$1
bundle=$1/corvan.lv2
need readelf ldd nm lv2apply sox soxi
for so in corvan.so corvan_ui.so; do
  [ -f "$bundle/$so" ] || fail "no $bundle/$so (build the corvan_lv2_bundle target)"
done

# Sonames (as readelf and ldd print them) of window systems, drawing and toolkits.
forbidden='^(libX11|libX11-xcb|libXext|libXrender|libXfixes|libXi|libXrandr|libXcursor|libxcb[-a-z0-9]*|libxkbcommon(-x11)?|libcairo[-a-z0-9.]*|libpango[-a-z0-9.]*|libharfbuzz|libSDL[0-9]*|libepoxy|libGL|libGLX|libGLdispatch|libEGL|libOpenGL|libgtk[-a-z0-9.]*|libgdk[-a-z0-9.]*|libglib-2\.0|libgobject-2\.0|libgio-2\.0|libwayland-[a-z]+)\.so'

say "readelf -d corvan.so: needed libraries"
readelf -d "$bundle/corvan.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tee "$WORK/needed.txt"
[ -s "$WORK/needed.txt" ] || fail "readelf listed no needed libraries of corvan.so"
if grep -E "$forbidden" "$WORK/needed.txt"; then fail "corvan.so itself needs the libraries above"; fi

say "ldd corvan.so: every library it loads"
ldd "$bundle/corvan.so" | tee "$WORK/ldd.txt"
grep -q 'not found' "$WORK/ldd.txt" && fail "ldd finds not all of corvan.so's libraries"
if awk '{ n = $1; sub(".*/", "", n); print n }' "$WORK/ldd.txt" | grep -E "$forbidden"; then
  fail "corvan.so loads the libraries above, through the libraries it needs"
fi

# Relocations of the dynamic TLS models (general and local dynamic, TLS descriptors), on any
# architecture; initial-exec thread-locals (CORVAN_STATIC_TLS) leave TPOFF ones only.
say "readelf -r corvan.so: no dynamic TLS"
readelf -rW "$bundle/corvan.so" | grep -E 'R_[A-Z0-9_]*(DTPMOD|DTPOFF|DTPREL|TLSDESC|TLS_DESC)' | tee "$WORK/tls.txt" || true
[ -s "$WORK/tls.txt" ] &&
  fail "corvan.so reaches thread-locals through dynamic TLS (above): make them the instance's, or CORVAN_STATIC_TLS"

# Defined dynamic symbols, sanitizer hooks (sanitized builds) left out.
exported() { nm -D --defined-only "$1" | awk '{ print $NF }' | grep -v -E '^(__(asan|lsan|ubsan|sanitizer|tsan)_|_(init|fini)$)' | sort -u; }
say "nm -D --defined-only corvan_ui.so"
exported "$bundle/corvan_ui.so" >"$WORK/ui-symbols.txt"
cat "$WORK/ui-symbols.txt"
[ "$(cat "$WORK/ui-symbols.txt")" = lv2ui_descriptor ] ||
  fail "corvan_ui.so exports more or less than lv2ui_descriptor ($(wc -l <"$WORK/ui-symbols.txt") symbols, above)"
say "nm -D --defined-only corvan.so"
exported "$bundle/corvan.so" >"$WORK/sound-symbols.txt"
cat "$WORK/sound-symbols.txt"
[ "$(cat "$WORK/sound-symbols.txt")" = lv2_descriptor ] ||
  fail "corvan.so exports more or less than lv2_descriptor ($(wc -l <"$WORK/sound-symbols.txt") symbols, above)"

# A host that loads only the sound object, with no display to find.
setup_user_folders "$2"
sanitizer_env_for "$bundle/corvan.so"
unset DISPLAY WAYLAND_DISPLAY
say "lv2apply with DISPLAY and WAYLAND_DISPLAY unset"
apply_effect
say "the sound object keeps to its side"
