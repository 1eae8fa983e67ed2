# The example game built against a staged install of this build, with Ninja and with Makefiles:
# examples/tests/example_game_test.py says what it checks.
if(TW_BUILD_TESTS)
  foreach(generator IN ITEMS "Ninja" "Unix Makefiles")
    string(MAKE_C_IDENTIFIER "${generator}" generator_id)
    add_test(NAME example_game_${generator_id}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/example_game_test.py
              ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/examples/game
              ${PROJECT_BINARY_DIR}/example_game/${generator_id} ${generator}
              ${PROJECT_VERSION} ${CMAKE_COMMAND})
  endforeach()
endif()
