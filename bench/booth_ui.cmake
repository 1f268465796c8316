# The peer of the booth's start-up benchmark (bench/booth_startup.sh builds and runs it); a
# developer tool, not part of the default build.
find_package(Qt6 COMPONENTS Widgets REQUIRED)
add_executable(qt_minimal_window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/qt_minimal_window.cpp)
target_link_libraries(qt_minimal_window PRIVATE Qt6::Widgets)
set_target_properties(qt_minimal_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
