# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream screenshot, drawn by the program itself headless as the README's picture is
# (docs/DEVELOPING.md): the default preset at 1280x800, the panel scrolled down to its cables, the
# controller strips hidden, the quick start closed.
#
#   cmake -D CORVAN=<corvan> -D OUT=<png> -D WORK=<scratch folder> -P screenshot.cmake
foreach(v CORVAN OUT WORK)
  if(NOT ${v})
    message(FATAL_ERROR "screenshot.cmake: -D ${v}=... is missing")
  endif()
endforeach()

function(run_corvan)
  execute_process(COMMAND ${CORVAN} --headless --data-dir ${WORK} --size 1280x800 ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "corvan ${ARGN} ended with ${status}:\n${out}")
  endif()
endfunction()

# A first start writes the defaults into a fresh data folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run_corvan(--frames 3)
set(defaults ${WORK}/config/defaults.plist)
if(NOT EXISTS ${defaults})
  message(FATAL_ERROR "corvan wrote no ${defaults}")
endif()

# The view to show: each key's old entry (if any) goes, the new one closes the top dictionary.
file(READ ${defaults} plist)
foreach(entry IN ITEMS "modularContentOffset|<string>{0, 1500}</string>"
                       "controllerTopHidden|<true/>" "controllerBottomHidden|<true/>")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 key)
  list(GET entry 1 value)
  string(REGEX REPLACE "<key>${key}</key>[ \t\r\n]*<(true|false)/>[ \t\r\n]*" "" plist "${plist}")
  string(REGEX REPLACE "<key>${key}</key>[ \t\r\n]*<string>[^<]*</string>[ \t\r\n]*" "" plist "${plist}")
  string(REGEX REPLACE "</dict>[ \t\r\n]*</plist>" "\t<key>${key}</key>\n\t${value}\n</dict>\n</plist>" plist "${plist}")
endforeach()
file(WRITE ${defaults} "${plist}")

# The click closes the quick start; the frames after it let the panel settle.
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
run_corvan(--frames 90 --click 505,693 --settle 40 --screenshot ${OUT})
if(NOT EXISTS ${OUT})
  message(FATAL_ERROR "corvan wrote no screenshot ${OUT}")
endif()
