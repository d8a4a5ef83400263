corvan_test_suite(ui_text_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/text/LabelTest.cpp
)
target_link_libraries(ui_text_tests PRIVATE platform_ui)
