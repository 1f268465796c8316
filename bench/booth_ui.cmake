# The peer of the booth's start-up benchmark (bench/booth_startup.sh builds and runs it); a
# developer tool, not part of the default build.
find_package(Qt6 COMPONENTS Widgets REQUIRED)
add_executable(qt_minimal_window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/qt_minimal_window.cpp)
target_link_libraries(qt_minimal_window PRIVATE Qt6::Widgets)
set_target_properties(qt_minimal_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The tick-drift benchmark's driver (bench/booth_tick_drift.sh builds and runs it): the exam
# display under the script's private X and sound servers; a developer tool, not part of the
# default build.
add_executable(booth_tick_drift EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/booth_tick_drift.cpp)
target_include_directories(booth_tick_drift PRIVATE ${CMAKE_SOURCE_DIR}/tests/booth/core)
target_link_libraries(booth_tick_drift PRIVATE lumora::booth_ui lumora::datapacket)
set_target_properties(booth_tick_drift PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
