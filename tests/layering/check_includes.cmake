# The include direction of the code, checked on every build's test run:
#   cmake -DSOURCE_DIR=<repository> -P tests/layering/check_includes.cmake
# Each root's folders are listed from the bottom up; a file may include
# headers of its own folder and of folders listed before it, never of a folder
# listed after it. An include that names none of the listed folders (a
# system or library header) is not checked. The dictation may include, of
# src/, the headers of src/text/ only.
#
# A header whose first line is "// private to src/<folder>" is kept by that
# folder for itself: outside it, only the tests and the fuzz targets (tests/,
# fuzz/), which check a library's parts one by one, may include it; every
# other file of src/, bench/, tools/ and dictation/ may not.
#
# Fails with every upward include, every other include of src/ from the
# dictation and every include of a private header from outside its folder.

# src/: the core libraries, bottom first (docs/architecture.md).
set(src_layers
  text base codec json records
  hpke
  mls/wire mls/crypto mls/tree mls/schedule mls/protection mls/group
  recovery delivery device client
  durable
  bin/desktop/request bin/desktop/vault bin/desktop/conversation bin/desktop/messaging bin/desktop/loop)
# dictation/: the dictation process, which shares only src/text/ with the
# core (it links vesk_text).
set(dictation_layers platform segmenting core platform_linux)
set(dictation_shared_src text)

set(violations "")

# The index of the listed folder that `path` (relative to the root) lies in,
# the longest match; -1 when none.
function(layer_of path layers out)
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} start)
    if(start STREQUAL "${layer}/" AND length GREATER best_length)
      set(best ${index})
      set(best_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

function(check_root root layers)
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*.h" "${root}/*.cpp")
  foreach(file IN LISTS files)
    layer_of("${file}" "${layers}" own)
    if(own EQUAL -1)
      continue()
    endif()
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" included "${line}")
      layer_of("${included}" "${layers}" target)
      if(target GREATER own)
        list(GET layers ${own} own_name)
        list(GET layers ${target} target_name)
        string(APPEND violations "\n  ${root}/${file}: \"${included}\" (${own_name} may not include ${target_name})")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

# Every include in `root` of a src/ folder that is not in `shared`.
function(check_shared_src root shared)
  set(unshared "${src_layers}")
  list(REMOVE_ITEM unshared ${shared})
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*.h" "${root}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" included "${line}")
      layer_of("${included}" "${unshared}" target)
      if(NOT target EQUAL -1)
        string(APPEND violations "\n  ${root}/${file}: \"${included}\" (only src/ ${shared} is shared with it)")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

# The private headers of src/ (as included: "durable/open_state.h") and the
# folder each is kept for ("durable"), in two lists of the same order.
set(private_headers "")
set(private_folders "")
file(GLOB_RECURSE src_headers RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h")
foreach(header IN LISTS src_headers)
  file(STRINGS "${SOURCE_DIR}/src/${header}" first_line LIMIT_COUNT 1)
  if(NOT first_line MATCHES "^// private to src/([A-Za-z0-9_/]+)$")
    continue()
  endif()
  set(folder "${CMAKE_MATCH_1}")
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${header}" 0 ${length} start)
  if(NOT start STREQUAL "${folder}/")
    string(APPEND violations "\n  src/${header}: private to src/${folder}, which does not hold it")
  endif()
  list(APPEND private_headers "${header}")
  list(APPEND private_folders "${folder}")
endforeach()

# Every include of a private header in the files of `root` (named `name`
# relative to the repository) from outside the header's folder.
function(check_private root name)
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*.h" "${root}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" included "${line}")
      list(FIND private_headers "${included}" at)
      if(at EQUAL -1)
        continue()
      endif()
      list(GET private_folders ${at} folder)
      string(LENGTH "src/${folder}/" length)
      string(SUBSTRING "${name}/${file}" 0 ${length} start)
      if(NOT start STREQUAL "src/${folder}/")
        string(APPEND violations "\n  ${name}/${file}: \"${included}\" (private to src/${folder})")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

check_root("${SOURCE_DIR}/src" "${src_layers}")
check_root("${SOURCE_DIR}/dictation" "${dictation_layers}")
check_shared_src("${SOURCE_DIR}/dictation" "${dictation_shared_src}")
foreach(name IN ITEMS src bench tools dictation)
  check_private("${SOURCE_DIR}/${name}" "${name}")
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the layering:${violations}")
endif()
list(LENGTH private_headers private_count)
message(STATUS "include direction: no upward include, nothing of src/ but text/ in the dictation, "
               "none of the ${private_count} private headers outside its folder")
