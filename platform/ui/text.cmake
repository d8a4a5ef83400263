# Text labels: Pango lays text out over Cairo with fonts found by fontconfig; labels render into
# platform::gpu images and textures.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
list(APPEND UI_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/text/Font.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text/AttributedString.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text/Label.cpp
)
list(APPEND UI_LIBRARIES platform_gpu PkgConfig::PANGOCAIRO PkgConfig::PANGOFT2 PkgConfig::FONTCONFIG)
