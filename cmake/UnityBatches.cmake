# ostrane_unity_batches(<target> BATCHES <count>)
#
# Spreads the sources of a unity-built target over a fixed number of batches, each source by a digest of its path.
# A source keeps its batch when others are added or removed, so a new source can only clash with the sources of its
# own batch, and the clash shows on the branch that adds it; consecutive sources of one folder, which tend to use the
# same helper names, mostly land in different batches. A source that cannot share its batch (a helper of its unnamed
# namespace with the same name as one of another source of the batch) is marked where the target is made:
#   set_source_files_properties(<source> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and is compiled on its own.
function(ostrane_unity_batches target)
  cmake_parse_arguments(ARG "" "BATCHES" "" ${ARGN})
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    string(MD5 digest ${path})
    string(SUBSTRING ${digest} 0 6 digest)
    math(EXPR batch "0x${digest} % ${ARG_BATCHES}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${batch})
  endforeach()
endfunction()
