# Shared compile settings for every Korvane target.
add_library(korvane_options INTERFACE)
# Single-precision steps must stay separate roundings: never fuse a multiply and an add.
target_compile_options(korvane_options INTERFACE -Wall -Wextra -Wshadow -Wswitch-enum -ffp-contract=off)
if(KORVANE_WERROR)
  target_compile_options(korvane_options INTERFACE -Werror)
endif()
target_compile_definitions(korvane_options INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

string(TOLOWER "${KORVANE_SANITIZE}" korvane_sanitize)
if(korvane_sanitize STREQUAL "on" OR korvane_sanitize STREQUAL "address")
  target_compile_options(korvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
elseif(korvane_sanitize STREQUAL "thread")
  target_compile_options(korvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=thread)
endif()

# korvane_add_library(name SOURCES ... DEPS ...): one static library per subsystem.
function(korvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC korvane_options ${ARG_DEPS})
endfunction()

# korvane_add_test(name SOURCES ... DEPS ... [CPU_VARIANTS]): one GoogleTest executable,
# one ctest entry. A Korvane or imported target among DEPS that does not exist fails the
# configure step: a test never drops out of the build unnoticed. A program whose tests
# all passed but some were skipped (tests/support/test_main.cpp) counts as skipped.
# CPU_VARIANTS: some of the program's tests run per processor variant
# (tests/support/cpu_variant_test.h); the entry `name` runs all but the AVX2 and AVX-512
# instances, which run as `name_avx2` and `name_avx512`, so that a processor without
# AVX-512 shows that entry as skipped.
function(korvane_add_test name)
  cmake_parse_arguments(ARG "GUI;CPU_VARIANTS" "" "SOURCES;DEPS" ${ARGN})
  foreach(dep IN LISTS ARG_DEPS)
    if((dep MATCHES "^korvane" OR dep MATCHES "::") AND NOT TARGET ${dep})
      message(FATAL_ERROR "test ${name} needs ${dep}, which this build does not have")
    endif()
  endforeach()
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY KORVANE_TEST_SOURCES ${path})
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE korvane_options ${ARG_DEPS} korvane_test_main GTest::gtest GTest::gmock)
  set(entries ${name})
  if(ARG_CPU_VARIANTS)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-*/avx2:*/avx512 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    foreach(variant avx2 avx512)
      add_test(NAME ${name}_${variant} COMMAND ${name} --gtest_filter=*/${variant}
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      list(APPEND entries ${name}_${variant})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Under the address sanitizer, what the system libraries keep for the life of the
  # process is no leak of ours (tests/support/lsan_suppressions.txt).
  set_tests_properties(${entries} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.txt")
endfunction()
