# The command-line driver: conversion road, the tarnwick_asset_compiler executable and its end-to-end tests.

# The road main() takes, as a library so that the fuzz targets call the very same functions.
add_library(tarnwick_asset_compiler_driver STATIC
  src/conversion.cpp
  src/header_guards.cpp
  src/command_line.cpp
  src/decode_watchdog.cpp
  src/output_file.cpp)
target_include_directories(tarnwick_asset_compiler_driver PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(tarnwick_asset_compiler_driver PUBLIC tarnwick_core tarnwick_texture_encoder
  tarnwick_stb_image)
tw_apply_project_options(tarnwick_asset_compiler_driver)
# The version text, for the tool and for the tests that check it: one number, from project().
target_compile_definitions(tarnwick_asset_compiler_driver PUBLIC TW_VERSION="${PROJECT_VERSION}")

add_executable(tarnwick_asset_compiler src/main.cpp)
target_compile_definitions(tarnwick_asset_compiler PRIVATE TW_REFUSE_ENDLESS_RADIANCE=true)
target_link_libraries(tarnwick_asset_compiler PRIVATE tarnwick_asset_compiler_driver)
tw_apply_project_options(tarnwick_asset_compiler)

if(TW_BUILD_TESTS)
  # The same tool with the decode watchdog lowered to 2 s of CPU and the refusal of endless
  # Radiance data off, so that tests can watch the watchdog fire.
  add_executable(tarnwick_asset_compiler_quick_watchdog src/main.cpp)
  target_compile_definitions(tarnwick_asset_compiler_quick_watchdog PRIVATE
    TW_DECODE_TIMEOUT_CPU_SECONDS=2 TW_REFUSE_ENDLESS_RADIANCE=false)
  target_link_libraries(tarnwick_asset_compiler_quick_watchdog PRIVATE tarnwick_asset_compiler_driver)
  tw_apply_project_options(tarnwick_asset_compiler_quick_watchdog)

  add_executable(tarnwick_asset_compiler_driver_tests
    tests/tool_process.cpp
    tests/driver_arguments_test.cpp
    tests/driver_conversion_test.cpp
    tests/driver_output_test.cpp
    tests/regression_replay_test.cpp
    tests/decode_picture_test.cpp
    tests/header_guards_test.cpp)
  target_compile_definitions(tarnwick_asset_compiler_driver_tests PRIVATE
    TW_TOOL_PATH="$<TARGET_FILE:tarnwick_asset_compiler>"
    TW_QUICK_WATCHDOG_TOOL_PATH="$<TARGET_FILE:tarnwick_asset_compiler_quick_watchdog>"
    TW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TW_REGRESSION_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/regression"
    TW_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples"
    TW_SEED_CORPUS_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/make_seed_corpus.py")
  target_link_libraries(tarnwick_asset_compiler_driver_tests PRIVATE
    tarnwick_asset_compiler_driver GTest::gtest GTest::gtest_main)
  tw_apply_project_options(tarnwick_asset_compiler_driver_tests)
  add_dependencies(tarnwick_asset_compiler_driver_tests
    tarnwick_asset_compiler tarnwick_asset_compiler_quick_watchdog)
  gtest_discover_tests(tarnwick_asset_compiler_driver_tests)
endif()
