# The table benchmark (bench/datapacket.sh builds and runs it); a developer tool, so it is
# not part of the default build.
find_package(benchmark REQUIRED)
add_executable(datapacket_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/datapacket_bench.cpp)
target_link_libraries(datapacket_bench PRIVATE lumora::datapacket benchmark::benchmark)
set_target_properties(datapacket_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                  ${CMAKE_BINARY_DIR}/bench)
