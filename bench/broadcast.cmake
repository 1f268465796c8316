# The broadcast ceiling's sender and receivers (bench/broadcast_ceiling.sh builds and runs
# it); a developer tool, so it is not part of the default build.
find_package(Threads REQUIRED)
add_executable(broadcast_ceiling EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/broadcast_ceiling.cpp)
target_link_libraries(broadcast_ceiling PRIVATE Threads::Threads)
set_target_properties(broadcast_ceiling PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                   ${CMAKE_BINARY_DIR}/bench)
