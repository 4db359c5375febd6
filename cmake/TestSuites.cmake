# ostrane_add_test_suites(<target> [ENVIRONMENT <name=value>...])
#
# Registers one CTest test per GoogleTest suite of <target>, named after the suite, which runs the program with
# --gtest_filter=<suite>.*. The suites are listed when CTest starts (the program's --gtest_list_tests), so a new
# suite or test needs no configure step, and a failing test is named in the output of its suite.
#
# One process per suite rather than one per test: a start of the test program (loading and relocating it, the
# sanitizers' own start and leak check at exit, the fixtures a suite builds once per process) costs more than most
# tests do, above all in the sanitizer build.
function(ostrane_add_test_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT "\
set(program [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${program}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
execute_process(COMMAND \"\${program}\" --gtest_list_tests WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  # The listing failed (the program does not start): one test that fails and shows why.
  add_test(${target}_LIST_FAILED \"\${program}\" --gtest_list_tests)
  return()
endif()
string(REPLACE \";\" \"\" listing \"\${listing}\")
string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
foreach(line IN LISTS lines)
  # A suite line: its name and a dot at the start of the line, then maybe a comment (the parameter's type).
  if(line MATCHES \"^([^ ]+)\\\\.( .*)?$\")
    set(suite \"\${CMAKE_MATCH_1}\")
    add_test(\"\${suite}\" \"\${program}\" \"--gtest_filter=\${suite}.*\")
    set_tests_properties(\"\${suite}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                         ENVIRONMENT \"${ARG_ENVIRONMENT}\")
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
