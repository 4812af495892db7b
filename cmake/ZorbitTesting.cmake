# SPDX-License-Identifier: BSD-2-Clause
# zorbit_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable, one ctest entry.
function(zorbit_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    ZORBIT_FIXTURE_DIR="${ZORBIT_FIXTURE_DIR}"
    ZORBIT_PLUGIN_PATH="$<TARGET_FILE:zor_mp4_dec>")
  add_dependencies(${ARG_NAME} zor_mp4_dec)
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
endfunction()
