# The command-line driver: stb decoder unit, conversion road, the tarnwick_asset_compiler executable and its end-to-end tests.

# The road main() takes, as a library so that the fuzz targets call the very same functions.
add_library(tarnwick_asset_compiler_driver STATIC
  src/stb_image_impl.cpp
  src/conversion.cpp)
target_include_directories(tarnwick_asset_compiler_driver PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_include_directories(tarnwick_asset_compiler_driver SYSTEM PUBLIC ${STB_INCLUDE_DIR})
target_link_libraries(tarnwick_asset_compiler_driver PUBLIC tarnwick_core tarnwick_texture_encoder)
tw_apply_project_options(tarnwick_asset_compiler_driver)
