# tarnwick_add_textures(<target> OUTPUT_DIR <dir>
#                       [FORMAT bc7|astc] [QUALITY fastest|default|highest]
#                       [BASE_DIR <dir>]
#                       SOURCES <picture>...)
#
# Converts each picture into a KTX file with tarnwick::asset_compiler, one build command per
# picture, so the build tool runs them in parallel and redoes only those whose picture (or the
# compiler itself) changed.
#
# - A relative picture path is taken from the calling CMakeLists.txt's folder, as CMake does.
# - The output of <base>/ui/icons/a.png is <OUTPUT_DIR>/ui/icons/a.ktx: the picture's path relative
#   to <base> with its last extension replaced by .ktx. <base> is the calling folder, or BASE_DIR
#   when given (relative BASE_DIR: from the calling folder). A picture outside <base> is a
#   configure error, so no output can land outside OUTPUT_DIR; list such pictures from a
#   CMakeLists.txt above them or give a BASE_DIR that holds them.
# - A relative OUTPUT_DIR is taken from the calling folder's build folder. Folders are created
#   when needed.
# - FORMAT defaults to bc7, QUALITY to default (the compiler's own defaults).
# - <target> is created (built by default, like all of the game) unless it exists; an existing
#   target of the same folder gets the textures as sources. Several calls may share a target.
# - A failed conversion fails the build with the compiler's error line and leaves no output file:
#   the old one is removed before the compiler runs, and the compiler writes nothing on failure.
include_guard(GLOBAL)

function(tarnwick_add_textures target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIR;FORMAT;QUALITY;BASE_DIR" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarnwick_add_textures: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT_DIR)
    message(FATAL_ERROR "tarnwick_add_textures: OUTPUT_DIR is required")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tarnwick_add_textures: SOURCES needs at least one picture")
  endif()
  if(NOT TARGET tarnwick::asset_compiler)
    message(FATAL_ERROR "tarnwick_add_textures: no target tarnwick::asset_compiler "
                        "(find_package(tarnwick) first)")
  endif()

  set(options "")
  if(DEFINED arg_FORMAT)
    if(NOT arg_FORMAT MATCHES "^(bc7|astc)$")
      message(FATAL_ERROR "tarnwick_add_textures: FORMAT must be bc7 or astc, not '${arg_FORMAT}'")
    endif()
    list(APPEND options --format ${arg_FORMAT})
  endif()
  if(DEFINED arg_QUALITY)
    if(NOT arg_QUALITY MATCHES "^(fastest|default|highest)$")
      message(FATAL_ERROR
        "tarnwick_add_textures: QUALITY must be fastest, default or highest, not '${arg_QUALITY}'")
    endif()
    list(APPEND options --quality ${arg_QUALITY})
  endif()

  set(base_dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(DEFINED arg_BASE_DIR)
    cmake_path(ABSOLUTE_PATH arg_BASE_DIR BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               NORMALIZE OUTPUT_VARIABLE base_dir)
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIR BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE OUTPUT_VARIABLE output_dir)

  set(outputs "")
  foreach(source IN LISTS arg_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
               OUTPUT_VARIABLE picture)
    cmake_path(IS_PREFIX base_dir "${picture}" NORMALIZE inside)
    if(NOT inside OR picture STREQUAL base_dir)
      message(FATAL_ERROR "tarnwick_add_textures: ${source} is not inside ${base_dir}; "
                          "call the rule from a folder above it or pass BASE_DIR")
    endif()
    cmake_path(RELATIVE_PATH picture BASE_DIRECTORY "${base_dir}" OUTPUT_VARIABLE relative)
    cmake_path(REPLACE_EXTENSION relative LAST_ONLY ".ktx" OUTPUT_VARIABLE relative_ktx)
    cmake_path(APPEND output_dir "${relative_ktx}" OUTPUT_VARIABLE ktx)
    cmake_path(GET ktx PARENT_PATH ktx_dir)

    # Two pictures must not share an output (a.png and a.jpg, or a second call over the same
    # folder), or one build would overwrite the other's texture.
    get_property(claimed GLOBAL PROPERTY TARNWICK_TEXTURE_OUTPUTS)
    if(ktx IN_LIST claimed)
      message(FATAL_ERROR "tarnwick_add_textures: ${source} would write ${ktx}, "
                          "which another picture already writes")
    endif()
    set_property(GLOBAL APPEND PROPERTY TARNWICK_TEXTURE_OUTPUTS "${ktx}")

    add_custom_command(
      OUTPUT "${ktx}"
      COMMAND "${CMAKE_COMMAND}" -E rm -f "${ktx}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${ktx_dir}"
      COMMAND tarnwick::asset_compiler "${picture}" "${ktx}" ${options}
      DEPENDS "${picture}" tarnwick::asset_compiler
      COMMENT "Converting texture ${relative}"
      VERBATIM)
    list(APPEND outputs "${ktx}")
  endforeach()

  if(NOT TARGET ${target})
    add_custom_target(${target} ALL DEPENDS ${outputs})
  else()
    get_target_property(target_dir ${target} SOURCE_DIR)
    if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      message(FATAL_ERROR "tarnwick_add_textures: target ${target} was made in ${target_dir}; "
                          "call the rule from that folder or name a new target")
    endif()
    target_sources(${target} PRIVATE ${outputs})
  endif()
endfunction()
