# swaptex_layer(<target> <folder> [EXCLUDE <file>...] [PUBLIC <target>...]
#               [PRIVATE <target>...] [INTERNAL <header>...])
#
# One layer of the program: a library of the .cpp files directly in <folder>
# (a path from the top of the source tree, without the files named by
# EXCLUDE), linked to the layers it uses: PUBLIC those that its own headers
# include, so that its users see them too, PRIVATE those that only its
# sources include. A folder without sources makes an interface library, so a
# layer can exist before its code does.
#
# Its headers are seen through an include view of its own:
# ${CMAKE_BINARY_DIR}/include/<target>/<folder>/<name>.h, one link per header
# directly in <folder> (subfolders are layers of their own) but the INTERNAL
# ones. The view is the layer's public include directory and no other
# directory of the source tree is on any include path, so a file sees
# "<folder>/<name>.h" only when its target links that layer: an include
# across a wrong boundary is a missing file.
#
# INTERNAL headers are what the files of the layer share among themselves.
# They have a view of their own, on the include path of the layer's sources
# and of what links <target>_internals (test code standing behind the
# layer), never of its users. A relative include ("../platform/disk/x.h")
# reaches any file of the tree past every view, so each internal header also
# refuses to be read without <TARGET>_INSIDE, which only those two define; it
# carries these lines, or configuring fails:
#   #ifndef SWAPTEX_PLATFORM_DISK_INSIDE
#   #error "platform/disk/host_calls.h is private to platform/disk"
#   #endif
function(swaptex_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "EXCLUDE;PUBLIC;PRIVATE;INTERNAL")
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
    set(public PUBLIC)
    set(private PRIVATE)
  else()
    # Nothing compiles yet: what it will use is what its users see now.
    add_library(${target} INTERFACE)
    set(public INTERFACE)
    set(private INTERFACE)
  endif()

  file(GLOB headers CONFIGURE_DEPENDS ${source_dir}/*.h)
  set(internal_headers)
  foreach(name IN LISTS layer_INTERNAL)
    set(header ${source_dir}/${name})
    if(NOT header IN_LIST headers)
      message(FATAL_ERROR "swaptex_layer(${target}): internal header ${folder}/${name} is missing")
    endif()
    swaptex_check_internal_guard(${target} ${folder} ${header})
    list(REMOVE_ITEM headers ${header})
    list(APPEND internal_headers ${header})
  endforeach()

  set(view_root ${CMAKE_BINARY_DIR}/include/${target})
  swaptex_include_view(${view_root}/${folder} ${headers})
  target_include_directories(${target} ${public} ${view_root})
  target_link_libraries(${target} ${public} ${layer_PUBLIC} ${private} ${layer_PRIVATE})

  if(layer_INTERNAL)
    set(internal_root ${CMAKE_BINARY_DIR}/include/${target}_internals)
    swaptex_include_view(${internal_root}/${folder} ${internal_headers})
    string(TOUPPER ${target}_INSIDE inside)
    if(sources)
      target_include_directories(${target} PRIVATE ${internal_root})
      target_compile_definitions(${target} PRIVATE ${inside})
    endif()
    add_library(${target}_internals INTERFACE)
    target_include_directories(${target}_internals INTERFACE ${internal_root})
    target_compile_definitions(${target}_internals INTERFACE ${inside})
    target_link_libraries(${target}_internals INTERFACE ${target})
  endif()
endfunction()

# Fails unless an internal header refuses to be read outside its layer.
function(swaptex_check_internal_guard target folder header)
  get_filename_component(name ${header} NAME)
  string(TOUPPER ${target}_INSIDE inside)
  set(guard "#ifndef ${inside}\n#error \"${folder}/${name} is private to ${folder}\"\n#endif\n")
  file(READ ${header} content)
  string(FIND "${content}" "${guard}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${folder}/${name} is internal to ${target} and must hold:\n${guard}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()

# Makes view_dir hold a link to each of the headers, and nothing else:
# entries of headers that moved away are removed, so a stale one cannot keep
# an include working. Where links cannot be made the headers are copied, and
# an edit of one configures again to copy it anew.
function(swaptex_include_view view_dir)
  set(headers ${ARGN})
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
