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

# korvane_add_test(name SOURCES ... DEPS ... [GUI]): one GoogleTest executable, one ctest entry.
function(korvane_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE korvane_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Under the address sanitizer, what the system libraries under Qt keep for the life of
  # the process (session bus, font configuration) is no leak of ours.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.txt")
endfunction()
