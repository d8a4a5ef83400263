# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop's side of the program: its menu entry, its icon in every size a theme asks for, its
# AppStream metadata and the file types it opens. Installed as the component "desktop", so a test
# can install these alone.
if(NOT TARGET corvan)
  return()
endif()
include(GNUInstallDirs)

# The one name the desktop entry, the metadata and the icons share.
set(CORVAN_APP_ID org.corvan.Corvan)
set(_desk_src ${CMAKE_CURRENT_LIST_DIR}/desktop)
set(_desk_out ${CMAKE_CURRENT_BINARY_DIR}/desktop)

# The file types are written once, in the shared-mime-info file; the entry and the metadata list
# what it defines.
file(STRINGS ${_desk_src}/corvan.xml _desk_type_lines REGEX "<mime-type type=\"[^\"]+\"")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_desk_src}/corvan.xml)
set(CORVAN_DESKTOP_MIME_TYPES "")
set(CORVAN_METAINFO_MEDIA_TYPES "")
foreach(line IN LISTS _desk_type_lines)
  string(REGEX REPLACE ".*<mime-type type=\"([^\"]+)\".*" "\\1" type "${line}")
  string(APPEND CORVAN_DESKTOP_MIME_TYPES "${type};")
  string(APPEND CORVAN_METAINFO_MEDIA_TYPES "    <mediatype>${type}</mediatype>\n")
endforeach()

# The release's date: a packager's SOURCE_DATE_EPOCH (a reproducible build's date) when set, else
# the last commit's, else today.
set(CORVAN_RELEASE_DATE "")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE CORVAN_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT CORVAN_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
  string(TIMESTAMP CORVAN_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

# AppStream takes screenshots only as web addresses, and Corvan has no web site of its own: a
# packager who publishes the picture (target corvan_screenshot draws it) names its address here.
set(CORVAN_SCREENSHOT_URL "" CACHE STRING
    "https:// address of the published screenshot for the AppStream metadata (empty: the metadata names none)")
set(_desk_screenshot ${_desk_out}/screenshot.png)
set(CORVAN_METAINFO_SCREENSHOTS "")
if(CORVAN_SCREENSHOT_URL)
  string(CONCAT CORVAN_METAINFO_SCREENSHOTS
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The panel with a preset's cables, ready to play</caption>\n"
    "      <image type=\"source\" width=\"1280\" height=\"800\">${CORVAN_SCREENSHOT_URL}</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()

configure_file(${_desk_src}/corvan.desktop.in ${_desk_out}/${CORVAN_APP_ID}.desktop @ONLY)
configure_file(${_desk_src}/corvan.metainfo.xml.in ${_desk_out}/${CORVAN_APP_ID}.metainfo.xml @ONLY)

# The icon, drawn by the artwork generator from the panel's own pieces.
set(_desk_icons ${_desk_out}/icons)
# The sizes of the icon theme's fixed-size folders that desktops look in.
set(_desk_icon_sizes 16 22 24 32 48 64 128 256 512)
set(_desk_icon_files ${_desk_icons}/hicolor/scalable/apps/${CORVAN_APP_ID}.svg)
foreach(size IN LISTS _desk_icon_sizes)
  list(APPEND _desk_icon_files ${_desk_icons}/hicolor/${size}x${size}/apps/${CORVAN_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${_desk_icon_files}
  COMMAND corvan-art --icons ${_desk_icons} ${CORVAN_APP_ID} ${_desk_icon_sizes}
  DEPENDS corvan-art
  COMMENT "Drawing the program's icon"
  VERBATIM
)
add_custom_target(corvan_desktop_files ALL DEPENDS ${_desk_icon_files})

# The screenshot: the program draws itself headless, the default preset's cables in view.
add_custom_command(
  OUTPUT ${_desk_screenshot}
  COMMAND ${CMAKE_COMMAND} -D CORVAN=$<TARGET_FILE:corvan> -D OUT=${_desk_screenshot} -D WORK=${_desk_out}/screenshot-data
          -P ${_desk_src}/screenshot.cmake
  DEPENDS corvan corvan_resources ${_desk_src}/screenshot.cmake
  COMMENT "Drawing the screenshot for the AppStream metadata"
  VERBATIM
)
if(CORVAN_SCREENSHOT_URL)
  add_custom_target(corvan_screenshot ALL DEPENDS ${_desk_screenshot})
else()
  add_custom_target(corvan_screenshot DEPENDS ${_desk_screenshot})
endif()

install(FILES ${_desk_out}/${CORVAN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${_desk_out}/${CORVAN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
install(FILES ${_desk_src}/corvan.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT desktop)
install(DIRECTORY ${_desk_icons}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT desktop)
