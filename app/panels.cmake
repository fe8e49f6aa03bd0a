# Port list monitor, firmware overview and header files (part of zel_app).
find_package(PkgConfig REQUIRED)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

target_sources(zel_app PRIVATE
  info_dialog.cpp
  port_monitor.cpp
)
target_link_libraries(zel_app PRIVATE PkgConfig::UDEV)

# Programs beside the window, built from the same library: the documentation's
# screenshots and the start that the start-up benchmark times.
add_subdirectory(screenshots)
add_subdirectory(startup_probe)
