# korvane_add_tests_in_dir(DEPS ... [CPU_VARIANTS names...]): one test executable per
# *_test.cpp of the directory, each with the test fixture writers; the programs named
# after CPU_VARIANTS get one ctest entry per processor variant.
function(korvane_add_tests_in_dir)
  cmake_parse_arguments(ARG "" "" "DEPS;CPU_VARIANTS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    set(variants)
    if(name IN_LIST ARG_CPU_VARIANTS)
      set(variants CPU_VARIANTS)
    endif()
    korvane_add_test(${name} SOURCES ${t} DEPS ${ARG_DEPS} korvane_test_support ${variants})
  endforeach()
endfunction()

# Fails the configure step when a *_test.cpp under tests/ belongs to no test program, so
# that a test taken out of the build (or never put in) cannot pass by not running.
function(korvane_check_test_sources)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  get_property(built GLOBAL PROPERTY KORVANE_TEST_SOURCES)
  set(missing)
  foreach(s IN LISTS sources)
    if(NOT s IN_LIST built)
      list(APPEND missing ${s})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "test sources that no test program builds:\n  ${text}")
  endif()
endfunction()

# korvane_test_runs_programs(test programs...): the test runs these programs of the build;
# without one of them the configure step fails.
function(korvane_test_runs_programs test)
  foreach(program IN LISTS ARGN)
    if(NOT TARGET ${program})
      message(FATAL_ERROR "test ${test} runs ${program}, which this build does not have")
    endif()
    string(MAKE_C_IDENTIFIER ${program} id)
    string(TOUPPER ${id} id)
    target_compile_definitions(${test} PRIVATE ${id}_EXE="$<TARGET_FILE:${program}>")
  endforeach()
  add_dependencies(${test} ${ARGN})
endfunction()
