# The example game built against a staged install of this build, with Ninja and with Makefiles:
# examples/tests/example_game_test.py says what it checks. The build is installed once, before
# both, and each copies the staged prefix to a prefix of its own.
if(TW_BUILD_TESTS)
  set(tw_example_test ${CMAKE_CURRENT_LIST_DIR}/example_game_test.py)
  set(tw_example_stage ${PROJECT_BINARY_DIR}/example_game/staged)
  add_test(NAME example_game_install
    COMMAND /usr/bin/python3 ${tw_example_test} install ${PROJECT_BINARY_DIR} ${tw_example_stage}
            ${CMAKE_COMMAND})
  set_tests_properties(example_game_install PROPERTIES FIXTURES_SETUP example_game_staged)
  foreach(generator IN ITEMS "Ninja" "Unix Makefiles")
    string(MAKE_C_IDENTIFIER "${generator}" generator_id)
    add_test(NAME example_game_${generator_id}
      COMMAND /usr/bin/python3 ${tw_example_test}
              ${tw_example_stage} ${PROJECT_SOURCE_DIR}/examples/game
              ${PROJECT_BINARY_DIR}/example_game/${generator_id} ${generator}
              ${PROJECT_VERSION} ${CMAKE_COMMAND})
    set_tests_properties(example_game_${generator_id} PROPERTIES
      FIXTURES_REQUIRED example_game_staged)
  endforeach()
endif()
