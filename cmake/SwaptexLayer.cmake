# swaptex_layer(<target> <folder> [EXCLUDE <file>...] [DEPENDS <target>...])
#
# One layer of the program: a library of the .cpp files directly in <folder>
# (a path from the top of the source tree, without the files named by
# EXCLUDE), linked to the layers it uses. A folder without sources makes an
# interface library, so a layer can exist before its code does.
#
# Its headers are seen through an include view of its own:
# ${CMAKE_BINARY_DIR}/include/<target>/<folder>/<name>.h, one link per header
# directly in <folder> (subfolders are layers of their own). The view is the
# layer's public include directory and no other directory of the source tree
# is on any include path, so a file sees "<folder>/<name>.h" only when its
# target links that layer: an include across a wrong boundary is a missing
# file.
function(swaptex_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "EXCLUDE;DEPENDS")
  if(layer_UNPARSED_ARGUMENTS OR layer_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "swaptex_layer(${target}): unexpected ${layer_UNPARSED_ARGUMENTS}")
  endif()

  set(source_dir ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${source_dir}/*.cpp)
  foreach(excluded IN LISTS layer_EXCLUDE)
    list(REMOVE_ITEM sources ${source_dir}/${excluded})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()

  set(view_root ${CMAKE_BINARY_DIR}/include/${target})
  swaptex_include_view(${source_dir} ${view_root}/${folder})
  target_include_directories(${target} ${scope} ${view_root})
  target_link_libraries(${target} ${scope} ${layer_DEPENDS})
endfunction()

# Makes view_dir hold a link to each header directly in source_dir, and
# nothing else: entries of headers that moved away are removed, so a stale
# one cannot keep an include working. Where links cannot be made the headers
# are copied, and an edit of one configures again to copy it anew.
function(swaptex_include_view source_dir view_dir)
  file(GLOB headers CONFIGURE_DEPENDS ${source_dir}/*.h)
  file(MAKE_DIRECTORY ${view_dir})

  set(wanted)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    set(entry ${view_dir}/${name})
    list(APPEND wanted ${entry})
    if(IS_SYMLINK ${entry})
      file(READ_SYMLINK ${entry} target_path)
      if(target_path STREQUAL header)
        continue()
      endif()
    endif()
    file(CREATE_LINK ${header} ${entry} RESULT linked SYMBOLIC)
    if(NOT linked EQUAL 0)
      file(COPY_FILE ${header} ${entry} ONLY_IF_DIFFERENT)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    endif()
  endforeach()

  file(GLOB present LIST_DIRECTORIES false ${view_dir}/*)
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST wanted)
      file(REMOVE ${entry})
    endif()
  endforeach()
endfunction()
