# Installation: the programs, the static libraries a C++ program may link (with their headers),
# the manual page tarnwick_asset_compiler(1) and the CMake package `tarnwick`:
#   find_package(tarnwick 0.19 CONFIG REQUIRED)
# gives tarnwick::core, tarnwick::bc7, tarnwick::bcn (BC1, BC3, BC4, BC5), the imported executable tarnwick::asset_compiler and the
# tarnwick_add_textures() rule. Every path inside the package is relative to where the package
# lies, so an installed tree can be moved or packaged as it is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TW_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnwick)

# The package's names, also inside this build tree.
add_library(tarnwick::core ALIAS tarnwick_core)
add_library(tarnwick::bc7 ALIAS tarnwick_bc7)
add_library(tarnwick::bcn ALIAS tarnwick_bcn)
add_executable(tarnwick::asset_compiler ALIAS tarnwick_asset_compiler)
set_target_properties(tarnwick_core PROPERTIES EXPORT_NAME core)
set_target_properties(tarnwick_bc7 PROPERTIES EXPORT_NAME bc7)
set_target_properties(tarnwick_bcn PROPERTIES EXPORT_NAME bcn)
set_target_properties(tarnwick_asset_compiler PROPERTIES EXPORT_NAME asset_compiler)

# The public headers are C++17 (nested namespace definitions): so must be a program using them.
target_compile_features(tarnwick_core INTERFACE cxx_std_17)
target_compile_features(tarnwick_bc7 INTERFACE cxx_std_17)
target_compile_features(tarnwick_bcn INTERFACE cxx_std_17)
# Libraries built with the sanitizers only link into a program that links their run-times.
if(TW_SANITIZE)
  target_link_options(tarnwick_core INTERFACE -fsanitize=address,undefined)
  target_link_options(tarnwick_bc7 INTERFACE -fsanitize=address,undefined)
  target_link_options(tarnwick_bcn INTERFACE -fsanitize=address,undefined)
endif()

set(tw_installed_programs tarnwick_asset_compiler)
# The KTX inspector, tarnwick::ktx, once the tree has it.
if(TARGET tarnwick_ktx)
  set_target_properties(tarnwick_ktx PROPERTIES EXPORT_NAME ktx)
  list(APPEND tw_installed_programs tarnwick_ktx)
endif()

install(TARGETS ${tw_installed_programs}
  EXPORT tarnwick_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarnwick_core tarnwick_bc7 tarnwick_bcn
  EXPORT tarnwick_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/include/tarnwick
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
# bc7_testing.h is a test hook of this tree, not part of the library's offer.
install(FILES ${PROJECT_SOURCE_DIR}/bc7/include/bc7/bc7.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bc7)
install(FILES ${PROJECT_SOURCE_DIR}/bcn/include/bcn/bcn.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bcn)

install(EXPORT tarnwick_targets
  NAMESPACE tarnwick::
  FILE tarnwickTargets.cmake
  DESTINATION ${TW_PACKAGE_INSTALL_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarnwickConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfig.cmake
  INSTALL_DESTINATION ${TW_PACKAGE_INSTALL_DIR}
  NO_SET_AND_CHECK_MACRO)
# Before 1.0 a new minor version may change the interface: 0.19 accepts 0.19.x only.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/TarnwickTextures.cmake
  DESTINATION ${TW_PACKAGE_INSTALL_DIR})

# The manual page tarnwick_asset_compiler(1), with this build's version, compressed as Debian
# installs manual pages: gzip -9n stores no file name or time, so the same page gives the same
# bytes on every build.
set(tw_man_dir ${PROJECT_BINARY_DIR}/man)
configure_file(${PROJECT_SOURCE_DIR}/docs/tarnwick_asset_compiler.1.in
  ${tw_man_dir}/tarnwick_asset_compiler.1 @ONLY)
find_program(TW_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${tw_man_dir}/tarnwick_asset_compiler.1.gz
  COMMAND ${TW_GZIP} -9 -n -k -f tarnwick_asset_compiler.1
  # gzip gives the .gz the page's own time; a build tool wants the output newer than its input.
  COMMAND ${CMAKE_COMMAND} -E touch tarnwick_asset_compiler.1.gz
  DEPENDS ${tw_man_dir}/tarnwick_asset_compiler.1
  WORKING_DIRECTORY ${tw_man_dir}
  COMMENT "Compressing the manual page tarnwick_asset_compiler.1"
  VERBATIM)
add_custom_target(tarnwick_man_page ALL DEPENDS ${tw_man_dir}/tarnwick_asset_compiler.1.gz)
install(FILES ${tw_man_dir}/tarnwick_asset_compiler.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
