# Tests of the port list monitor, the firmware overview and the header files.
add_zel_app_test(app_panels_tests
  file_version_test.cpp
  info_dialog_test.cpp
  port_monitor_test.cpp)
