# morlisse_library(<folder> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
#
# One static library per subsystem folder of the core, named morlisse_<folder>, from every .cpp below the folder.
# DEPENDS lists the lower layers and outside libraries its headers expose; PRIVATE_DEPENDS what only its sources use.
# A layer that reaches into one it does not list fails to link where a program uses it alone.
function(morlisse_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(morlisse_${folder} STATIC ${sources})
  target_include_directories(morlisse_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(morlisse_${folder} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()
