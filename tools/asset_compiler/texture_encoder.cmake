# encode_to_ktx over the imaging layer: target tarnwick_texture_encoder and its tests.
add_library(tarnwick_texture_encoder STATIC ${CMAKE_CURRENT_LIST_DIR}/src/texture_encoder.cpp)
target_include_directories(tarnwick_texture_encoder PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(tarnwick_texture_encoder PUBLIC tarnwick_imaging)
tw_apply_project_options(tarnwick_texture_encoder)

if(TW_BUILD_TESTS)
  add_executable(texture_encoder_tests ${CMAKE_CURRENT_LIST_DIR}/tests/texture_encoder_test.cpp)
  target_link_libraries(texture_encoder_tests PRIVATE
    tarnwick_texture_encoder tarnwick_imaging_testing GTest::gtest_main)
  tw_apply_project_options(texture_encoder_tests)
  gtest_discover_tests(texture_encoder_tests DISCOVERY_TIMEOUT 60)
endif()

# Peak memory (heap and resident) of one encode_to_ktx call (scripts/measure_encode_memory.sh). It replaces the
# malloc family, which the sanitizers also do, so it is left out of sanitizer builds.
if(TW_BUILD_BENCHMARKS AND NOT TW_SANITIZE)
  add_executable(texture_encoder_peak_memory
    ${CMAKE_CURRENT_LIST_DIR}/tests/texture_encoder_peak_memory.cpp)
  target_link_libraries(texture_encoder_peak_memory PRIVATE tarnwick_texture_encoder tarnwick_stb_image)
  tw_apply_project_options(texture_encoder_peak_memory)
endif()
