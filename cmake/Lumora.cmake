# Shared build rules for every Lumora target.

add_compile_options(-Wall -Wextra -Wpedantic -Werror)

# ccache when present: the four builds of `make test` and every work tree share one cache.
# base_dir makes paths relative to the tree, so two checkouts of the same sources hit alike.
find_program(LUMORA_CCACHE ccache)
if(LUMORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Precompiled headers are only cached when ccache may ignore their defines and timestamps.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
                                CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                                ${LUMORA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

if(LUMORA_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMORA_SANITIZE STREQUAL "tsan")
  # Boost.Asio uses std::atomic_thread_fence, which TSan does not model; GCC warns about every
  # use (-Wtsan). The warning is about TSan's coverage, not about our code.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMORA_SANITIZE must be empty, asan or tsan")
endif()

if(LUMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMORA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# GoogleTest's headers, precompiled once in this small program and reused by every test
# program (the test programs are executables, and a precompiled header is only usable with
# the position-independence mode it was made with, so the host is an executable too).
set(LUMORA_GTEST_PCH_MAIN ${CMAKE_BINARY_DIR}/generated/lumora_gtest_pch_main.cpp)
file(CONFIGURE OUTPUT ${LUMORA_GTEST_PCH_MAIN} CONTENT "int main() { return 0; }\n")
add_executable(lumora_gtest_pch EXCLUDE_FROM_ALL ${LUMORA_GTEST_PCH_MAIN})
target_link_libraries(lumora_gtest_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(lumora_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
# Qt's libraries add -fPIC to whatever links them, and a precompiled header is refused under a
# different position-independence mode: every test program, the host included, is -fPIC.
target_compile_options(lumora_gtest_pch PRIVATE -fPIC)
set_target_properties(lumora_gtest_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                  ${CMAKE_BINARY_DIR}/CMakeFiles)

# lumora_pch_warnings(target): through a precompiled header GCC 12 no longer treats libstdc++
# as a system header and reports its known false -Warray-bounds, -Wstringop-overflow,
# -Wstringop-overread and -Wrestrict positives on inlined string copies (which of them fire
# depends on the length of the source path baked into a test, so a checkout elsewhere can
# trip one that did not fire here); targets built with one leave those warnings out.
function(lumora_pch_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()
lumora_pch_warnings(lumora_gtest_pch)

# lumora_add_gtest(NAME n SOURCES s... LIBS l... [LABELS tsan ...] [TIMEOUT sec])
# One GoogleTest executable, registered as one CTest test. The label "tsan" also puts it in
# the ThreadSanitizer run (target tsan-tests).
function(lumora_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
  target_precompile_headers(${T_NAME} REUSE_FROM lumora_gtest_pch)
  target_compile_options(${T_NAME} PRIVATE -fPIC)
  lumora_pch_warnings(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                             ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "unit;${T_LABELS}")
  set_property(GLOBAL APPEND PROPERTY LUMORA_ALL_TESTS ${T_NAME})
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY LUMORA_TSAN_TESTS ${T_NAME})
  endif()
endfunction()

# lumora_system_leak_suppressions(TEST...)
# For tests that start Qt on X11 or load Qt WebEngine: in the AddressSanitizer build,
# LeakSanitizer leaves alone what system libraries (the session bus, Mesa's GL drivers) keep to
# the process end (tests/sanitizer/lsan_system_libraries.supp). The slow unwinder is needed
# because Mesa's driver is unloaded before the leak check: a stack cut at its first frame names
# no library that a suppression could match. Leaks of our own code are still reported.
function(lumora_system_leak_suppressions)
  if(NOT LUMORA_SANITIZE STREQUAL "asan")
    return()
  endif()
  set(file ${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan_system_libraries.supp)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
               "LSAN_OPTIONS=suppressions=${file}:fast_unwind_on_malloc=0")
endfunction()

# lumora_add_fuzzer(NAME n SOURCES s... LIBS l...)
# A libFuzzer entry point; only built in the fuzz build. Seeds come from tests/fuzz/corpus/<n>
# when that folder exists. ctest -L fuzz runs each for LUMORA_FUZZ_SECONDS.
function(lumora_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMORA_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus)
  set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${F_NAME})
  set(args -max_total_time=${LUMORA_FUZZ_SECONDS} -rss_limit_mb=2048 -max_len=65536 ${work})
  if(EXISTS ${seeds})
    list(APPEND args ${seeds})
  endif()
  add_test(NAME ${F_NAME}
           COMMAND sh -c "mkdir -p '${work}' && exec \"$0\" \"$@\"" $<TARGET_FILE:${F_NAME}> ${args})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY LUMORA_FUZZERS ${F_NAME})
endfunction()

# Aggregate targets so that sanitizer and fuzz builds compile only what they run.
function(lumora_finish_collections)
  get_property(tsan GLOBAL PROPERTY LUMORA_TSAN_TESTS)
  add_custom_target(tsan-tests)
  if(tsan)
    add_dependencies(tsan-tests ${tsan})
  endif()
  get_property(fuzzers GLOBAL PROPERTY LUMORA_FUZZERS)
  add_custom_target(fuzzers)
  if(fuzzers)
    add_dependencies(fuzzers ${fuzzers})
  endif()
endfunction()
