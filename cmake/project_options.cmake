# Per-target build settings. Nothing here touches global flags: each of our targets opts in
# with tw_apply_project_options(<target>).

option(TW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TW_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(TW_BUILD_BENCHMARKS "Build the benchmark programs" ON)
option(TW_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)

function(tw_apply_project_options target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Werror
    # -Wformat=2 adds -Wformat-security and -Wformat-nonliteral: a caller's text must never be a
    # format. Encoded blocks must not depend on whether the compiler fuses multiply-adds.
    -ffp-contract=off)
  # The BC7 tables are computed at compile time; clang's default evaluation budget is far
  # below gcc's, so give it room rather than move the tables to a run-time init step.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -fconstexpr-steps=100000000)
  endif()
endfunction()

# Sanitizers apply to every target of the build tree (libraries, tests and the tool alike), so
# they are set once for the whole tree when the option is on.
if(TW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
