# SPDX-License-Identifier: GPL-3.0-or-later
# Third-party hosts and tools run against the build's bundle (see hosts/): the Turtle validator,
# lv2ls and lv2info, jalv on a JACK dummy server, lv2apply, and the installed bundle. The bundle
# and corvan-render are built by ALL, so they are there when ctest runs.
set(_hosts ${CMAKE_CURRENT_SOURCE_DIR}/hosts)
set(_lv2_dir ${CMAKE_BINARY_DIR}/lv2)
set(_render $<TARGET_FILE:corvan-render>)

add_test(NAME lv2_hosts_validate COMMAND bash ${_hosts}/validate.sh ${CORVAN_LV2_BUNDLE_DIR})
add_test(NAME lv2_hosts_lv2info COMMAND bash ${_hosts}/lv2info.sh ${_lv2_dir} ${_render})
add_test(NAME lv2_hosts_lv2apply COMMAND bash ${_hosts}/lv2apply.sh ${_lv2_dir} ${_render})
add_test(NAME lv2_hosts_install COMMAND bash ${_hosts}/install.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
set_tests_properties(lv2_hosts_validate lv2_hosts_lv2info PROPERTIES TIMEOUT 120)
set_tests_properties(lv2_hosts_lv2apply lv2_hosts_install PROPERTIES TIMEOUT 300)
# The sound object needs no window system; the panel object shows only its UI descriptor.
add_test(NAME lv2_hosts_sound_object COMMAND bash ${_hosts}/sound_object.sh ${_lv2_dir} ${_render})
set_tests_properties(lv2_hosts_sound_object PROPERTIES TIMEOUT 120)
# The bundle copied by hand into a fresh home plays there, the trees it was built in hidden; jalv in
# it plays into a JACK server of its own, so it runs alone.
add_test(NAME lv2_hosts_copied_bundle
  COMMAND bash ${_hosts}/copied_bundle.sh ${_lv2_dir} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(lv2_hosts_copied_bundle PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# They play in real time into a JACK server of their own: alone, so that a busy machine does not
# starve them.
foreach(variant instrument effect)
  add_test(NAME lv2_hosts_jalv_${variant} COMMAND bash ${_hosts}/jalv.sh ${_lv2_dir} ${_render} ${variant})
  set_tests_properties(lv2_hosts_jalv_${variant} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
endforeach()

# jalv.gtk3 shows the panel on an Xvfb server of the test's own: it must draw, a click on the
# arpeggiator's switch must reach the control port, and jalv must exit cleanly. The screenshots
# stay in the build folder (panel-in-jalv*.png).
add_test(NAME lv2_hosts_jalv_gtk3_panel
  COMMAND bash ${_hosts}/jalv_gtk3_panel.sh ${_lv2_dir} ${_render} ${CMAKE_CURRENT_BINARY_DIR} instrument)
add_test(NAME lv2_hosts_jalv_gtk3_panel_effect
  COMMAND bash ${_hosts}/jalv_gtk3_panel.sh ${_lv2_dir} ${_render} ${CMAKE_CURRENT_BINARY_DIR} effect)
set_tests_properties(lv2_hosts_jalv_gtk3_panel lv2_hosts_jalv_gtk3_panel_effect PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE)

# Nothing of the plug-in's in a host's terminal by default, its traces with CORVAN_VERBOSE=1:
# lv2apply, and jalv.gtk3 with the panel on an Xvfb server and a JACK server of the test's own.
add_test(NAME lv2_hosts_quiet COMMAND bash ${_hosts}/quiet.sh ${_lv2_dir})
set_tests_properties(lv2_hosts_quiet PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# Ardour 7 without windows (ardour7-lua on its dummy backend) plays each plug-in into its export:
# the instrument on a MIDI track (pitch, a factory preset, a control, the saved session), the
# effect on an audio track (filtering, bypass). A run is a few seconds of audio, yet Ardour is
# heavy and now and then dies in its export (the script runs such a step again): alone.
foreach(variant instrument effect)
  add_test(NAME lv2_hosts_ardour_${variant} COMMAND bash ${_hosts}/ardour.sh ${_lv2_dir} ${_render} ${variant})
  set_tests_properties(lv2_hosts_ardour_${variant} PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endforeach()
# Ardour with its windows on Xvfb: the instrument's window shows the panel (the screenshots stay
# in the build folder, ardour/ardour-window-lv2*.png), and its edits reach the saved session.
# Skipped when Ardour, Xvfb or xdotool is missing.
add_test(NAME lv2_hosts_ardour_window COMMAND bash ${_hosts}/ardour_window.sh ${_lv2_dir} ${_render}
  ${PROJECT_SOURCE_DIR}/CorvanExtension/plugin/ports.txt ${CMAKE_CURRENT_BINARY_DIR}/ardour)
set_tests_properties(lv2_hosts_ardour_window PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# ecasound runs the effect over a file.
add_test(NAME lv2_hosts_ecasound COMMAND bash ${_hosts}/ecasound.sh ${_lv2_dir} ${_render})
set_tests_properties(lv2_hosts_ecasound PROPERTIES TIMEOUT 120)
