# The booth core's benchmark drivers (bench/booth_pack.sh and bench/booth_broadcast.sh build
# and run them); developer tools, not part of the default build.
add_executable(booth_pack_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/booth_pack_bench.cpp)
target_include_directories(booth_pack_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/booth/core)
target_link_libraries(booth_pack_bench PRIVATE lumora::booth_core lumora::datapacket)
set_target_properties(booth_pack_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
