# The table benchmark (bench/datapacket.sh runs it); built only when Google Benchmark exists.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(datapacket_bench ${CMAKE_SOURCE_DIR}/bench/datapacket_bench.cpp)
  target_link_libraries(datapacket_bench PRIVATE lumora::datapacket benchmark::benchmark)
  set_target_properties(datapacket_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                    ${CMAKE_BINARY_DIR}/bench)
endif()
