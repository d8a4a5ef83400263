# The controller strips over fixture layouts and the product patch: layout files, types, the
# keyboard form, frame, display loop and the engine binding of each controller family.
corvan_test_suite(mainscreen_strip_tests ${CMAKE_CURRENT_LIST_DIR}/StripTest.cpp)
target_link_libraries(mainscreen_strip_tests PRIVATE CorvanFramework)
target_include_directories(mainscreen_strip_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/support/rendering ${CMAKE_SOURCE_DIR}/tests/support/controls)
target_compile_definitions(mainscreen_strip_tests PRIVATE CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  STRIP_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
