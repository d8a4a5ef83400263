# SPDX-License-Identifier: GPL-3.0-or-later
# The value range field.
corvan_test_suite(valuerange_tests ValueRangeWidgetTest.cpp)
target_link_libraries(valuerange_tests PRIVATE CorvanFramework)
