# The command-line driver: stb decoder unit, conversion road, the tarnwick_asset_compiler executable and its end-to-end tests.
