# The roster editor's benchmark driver (bench/rosterpad.sh builds and runs it); a developer
# tool, not part of the default build.
add_executable(rosterpad_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/rosterpad_bench.cpp)
target_link_libraries(rosterpad_bench PRIVATE lumora::rosterpad_core)
target_compile_definitions(rosterpad_bench PRIVATE
  LUMORA_ROSTERPAD_PROGRAM_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
set_target_properties(rosterpad_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
