# The peer of the classifier benchmark (bench/booth_audio.sh): WebRTC's voice activity
# detector over the same files. Built only when the bench packages are installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(WEBRTC_APM QUIET IMPORTED_TARGET webrtc-audio-processing)
endif()
if(WEBRTC_APM_FOUND)
  add_executable(webrtc_vad_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/webrtc_vad_bench.cpp)
  target_link_libraries(webrtc_vad_bench PRIVATE lumora::booth_audio PkgConfig::WEBRTC_APM)
  set_target_properties(webrtc_vad_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                    ${CMAKE_BINARY_DIR}/bench)
endif()
