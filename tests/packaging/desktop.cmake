# SPDX-License-Identifier: GPL-3.0-or-later
# The menu entry, AppStream metadata, file types and icons, installed alone and validated.
if(TARGET corvan_desktop_files)
  add_test(NAME desktop_files
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop_files_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} $<TARGET_FILE:corvan>)
endif()
