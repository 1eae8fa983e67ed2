# tarnwick_add_textures(<target> OUTPUT_DIR <dir>
#                       [FORMAT bc7|astc|bc1|bc3|bc4|bc5|astc<W>x<H>]
#                       [QUALITY fastest|default|highest]
#                       [MIPS none|full|<count>] [COLORSPACE linear|srgb]
#                       [ALPHA_CUTOFF <T>] [NORMAL_MAP ON|OFF] [MIP_EDGE clamp|wrap]
#                       [CONTAINER ktx1|ktx2] [ZSTD <level>]
#                       [BASE_DIR <dir>]
#                       SOURCES <picture>...)
#
# Converts each picture into a KTX file with tarnwick::asset_compiler, one build command per
# picture, so the build tool runs them in parallel and redoes only those whose picture (or the
# compiler itself) changed.
#
# - A relative picture path is taken from the calling CMakeLists.txt's folder, as CMake does.
# - The output of <base>/ui/icons/a.png is <OUTPUT_DIR>/ui/icons/a.ktx: the picture's path relative
#   to <base> with its last extension replaced by .ktx (.ktx2 with CONTAINER ktx2). <base> is the calling folder, or BASE_DIR
#   when given (relative BASE_DIR: from the calling folder). A picture outside <base> is a
#   configure error, so no output can land outside OUTPUT_DIR; list such pictures from a
#   CMakeLists.txt above them or give a BASE_DIR that holds them.
# - A relative OUTPUT_DIR is taken from the calling folder's build folder. Folders are created
#   when needed.
# - FORMAT defaults to bc7, QUALITY to default (the compiler's own defaults).
# - MIPS, COLORSPACE, ALPHA_CUTOFF, NORMAL_MAP and MIP_EDGE become the compiler's --mips,
#   --colorspace, --alpha-cutoff, --normal-map and --mip-edge; a keyword left out leaves the
#   compiler's default (one level, linear colour, no cutoff, no normal map, clamped edges), and
#   only the keywords given reach its command line. Each value is checked here, at configure time,
#   so a typo stops the configure step instead of failing every conversion of the build: MIPS is
#   none, full or a count from 1 to 16 (the longest chain of the largest picture the compiler
#   takes; a count beyond a picture's own chain fails that picture's conversion), ALPHA_CUTOFF a
#   decimal number strictly between 0 and 1 (0.5, .25), NORMAL_MAP a CMake boolean (ON, OFF,
#   TRUE, 0, ...), and NORMAL_MAP ON with COLORSPACE srgb is refused: a normal map holds vectors,
#   not colours. FORMAT is one of the compiler's --format values (the ASTC sizes astc4x4 to
#   astc12x12 included); bc4 and bc5 refuse COLORSPACE srgb, and bc4 NORMAL_MAP ON.
# - CONTAINER and ZSTD become --container and --zstd: ktx1 (the default) or ktx2, and a
#   Zstandard level from 1 to 22 over every level of a KTX 2.0 file; ZSTD without CONTAINER
#   ktx2 is refused, as the compiler refuses --zstd with KTX 1.
# - Changing a call's options redoes exactly the textures of that call on the next build (Ninja
#   and the Makefile generators rerun a custom command whose command line changed).
# - <target> is created (built by default, like all of the game) unless it exists; an existing
#   target of the same folder gets the textures as sources. Several calls may share a target.
# - A failed conversion fails the build with the compiler's error line and leaves no output file:
#   the old one is removed before the compiler runs, and the compiler writes nothing on failure.
include_guard(GLOBAL)

function(tarnwick_add_textures target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "OUTPUT_DIR;FORMAT;QUALITY;MIPS;COLORSPACE;ALPHA_CUTOFF;NORMAL_MAP;MIP_EDGE;CONTAINER;ZSTD;BASE_DIR"
    "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarnwick_add_textures: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # A texture keyword written without its value (MIPS at the end of a line whose value was left
  # out, or given as an empty variable) would otherwise fall back to the default unnoticed.
  foreach(keyword IN ITEMS MIPS COLORSPACE ALPHA_CUTOFF NORMAL_MAP MIP_EDGE CONTAINER ZSTD)
    if(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "tarnwick_add_textures: ${keyword} needs a value")
    endif()
  endforeach()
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
    # The compiler's --format values; "auto" means nothing in a build rule.
    set(astc_sizes "4x4|5x4|5x5|6x5|6x6|8x5|8x6|8x8|10x5|10x6|10x8|10x10|12x10|12x12")
    if(NOT arg_FORMAT MATCHES "^(bc7|astc|bc1|bc3|bc4|bc5|astc(${astc_sizes}))$")
      message(FATAL_ERROR "tarnwick_add_textures: FORMAT must be bc7, astc, bc1, bc3, bc4, bc5 or "
                          "astc<W>x<H> (4x4 to 12x12), not '${arg_FORMAT}'")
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
  if(DEFINED arg_MIPS)
    # 65532 texels, the compiler's largest side, has floor(log2(65532)) + 1 = 16 levels.
    if(NOT arg_MIPS MATCHES "^(none|full|[1-9]|1[0-6])$")
      message(FATAL_ERROR
        "tarnwick_add_textures: MIPS must be none, full or a count from 1 to 16, not '${arg_MIPS}'")
    endif()
    list(APPEND options --mips ${arg_MIPS})
  endif()
  if(DEFINED arg_COLORSPACE)
    if(NOT arg_COLORSPACE MATCHES "^(linear|srgb)$")
      message(FATAL_ERROR
        "tarnwick_add_textures: COLORSPACE must be linear or srgb, not '${arg_COLORSPACE}'")
    endif()
    list(APPEND options --colorspace ${arg_COLORSPACE})
  endif()
  if(DEFINED arg_ALPHA_CUTOFF)
    # A plain decimal fraction with at least one non-zero digit: 0 < T < 1.
    if(NOT arg_ALPHA_CUTOFF MATCHES "^0?\\.[0-9]*[1-9][0-9]*$")
      message(FATAL_ERROR "tarnwick_add_textures: ALPHA_CUTOFF must be a number between 0 and 1 "
                          "(such as 0.5), not '${arg_ALPHA_CUTOFF}'")
    endif()
    list(APPEND options --alpha-cutoff ${arg_ALPHA_CUTOFF})
  endif()
  set(normal_map OFF)
  if(DEFINED arg_NORMAL_MAP)
    string(TOUPPER "${arg_NORMAL_MAP}" normal_map_word)
    if(normal_map_word MATCHES "^(ON|YES|TRUE|Y|1)$")
      set(normal_map ON)
      list(APPEND options --normal-map on)
    elseif(normal_map_word MATCHES "^(OFF|NO|FALSE|N|0)$")
      list(APPEND options --normal-map off)
    else()
      message(FATAL_ERROR
        "tarnwick_add_textures: NORMAL_MAP must be ON or OFF, not '${arg_NORMAL_MAP}'")
    endif()
  endif()
  if(normal_map AND DEFINED arg_COLORSPACE AND arg_COLORSPACE STREQUAL "srgb")
    message(FATAL_ERROR "tarnwick_add_textures: NORMAL_MAP ON cannot be combined with "
                        "COLORSPACE srgb (a normal map holds vectors, not colours)")
  endif()
  # BC4 and BC5 hold values, which GL has no sRGB form of; BC4's one channel holds no normal.
  if(DEFINED arg_FORMAT AND arg_FORMAT MATCHES "^bc[45]$" AND DEFINED arg_COLORSPACE AND
     arg_COLORSPACE STREQUAL "srgb")
    message(FATAL_ERROR "tarnwick_add_textures: FORMAT ${arg_FORMAT} cannot be combined with "
                        "COLORSPACE srgb (it has no sRGB form)")
  endif()
  if(normal_map AND DEFINED arg_FORMAT AND arg_FORMAT STREQUAL "bc4")
    message(FATAL_ERROR "tarnwick_add_textures: FORMAT bc4 cannot be combined with NORMAL_MAP ON "
                        "(one channel holds no normal; use bc5)")
  endif()
  if(DEFINED arg_MIP_EDGE)
    if(NOT arg_MIP_EDGE MATCHES "^(clamp|wrap)$")
      message(FATAL_ERROR
        "tarnwick_add_textures: MIP_EDGE must be clamp or wrap, not '${arg_MIP_EDGE}'")
    endif()
    list(APPEND options --mip-edge ${arg_MIP_EDGE})
  endif()
  set(extension ".ktx")
  if(DEFINED arg_CONTAINER)
    if(NOT arg_CONTAINER MATCHES "^(ktx1|ktx2)$")
      message(FATAL_ERROR
        "tarnwick_add_textures: CONTAINER must be ktx1 or ktx2, not '${arg_CONTAINER}'")
    endif()
    list(APPEND options --container ${arg_CONTAINER})
    if(arg_CONTAINER STREQUAL "ktx2")
      set(extension ".ktx2")
    endif()
  endif()
  if(DEFINED arg_ZSTD)
    if(NOT arg_ZSTD MATCHES "^([1-9]|1[0-9]|2[0-2])$")
      message(FATAL_ERROR
        "tarnwick_add_textures: ZSTD must be a level from 1 to 22, not '${arg_ZSTD}'")
    endif()
    if(NOT extension STREQUAL ".ktx2")
      message(FATAL_ERROR "tarnwick_add_textures: ZSTD needs CONTAINER ktx2 (KTX 1 has no "
                          "supercompression)")
    endif()
    list(APPEND options --zstd ${arg_ZSTD})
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
    cmake_path(REPLACE_EXTENSION relative LAST_ONLY "${extension}" OUTPUT_VARIABLE relative_ktx)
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
