# morlisse_library(<folder> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
#
# One static library per subsystem folder of the core, named morlisse_<folder>, from every .cpp below the folder.
# DEPENDS lists the lower layers and outside libraries its headers expose; PRIVATE_DEPENDS what only its sources use.
# Static libraries alone would let a layer reach into one it does not list; the CTest check core_layers
# (morlisse_add_layer_check below, scripts/check-layers) fails when one does.
function(morlisse_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(morlisse_${folder} STATIC ${sources})
  target_include_directories(morlisse_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(morlisse_${folder} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})

  set(core_dependencies "")
  foreach(dependency IN LISTS ARG_DEPENDS ARG_PRIVATE_DEPENDS)
    if(dependency MATCHES "^morlisse_")
      list(APPEND core_dependencies ${dependency})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MORLISSE_LIBRARIES morlisse_${folder})
  set_property(GLOBAL PROPERTY MORLISSE_DEPENDENCIES_morlisse_${folder} "${core_dependencies}")
endfunction()

# morlisse_add_layer_check(): the CTest check that no core library uses a symbol of a layer it does not depend on.
function(morlisse_add_layer_check)
  get_property(libraries GLOBAL PROPERTY MORLISSE_LIBRARIES)
  set(layers "")
  set(archives "")
  foreach(library IN LISTS libraries)
    get_property(dependencies GLOBAL PROPERTY MORLISSE_DEPENDENCIES_${library})
    string(REPLACE ";" " " dependencies "${dependencies}")
    string(APPEND layers "${library} ${dependencies}\n")
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/morlisse_layers.txt "${layers}")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME core_layers COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-layers
                                    ${CMAKE_BINARY_DIR}/morlisse_layers.txt ${archives})
endfunction()
