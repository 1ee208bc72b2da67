# evk_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# Builds one GoogleTest program and registers it with CTest as one test.
# Tests labelled "threads" also run in the ThreadSanitizer build.
function(evk_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  # Each test program writes its files in a folder of its own in its own
  # build tree: two builds (or two programs) run at once never share one.
  set(temp_dir ${CMAKE_CURRENT_BINARY_DIR}/test-files/${name})
  file(MAKE_DIRECTORY ${temp_dir})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "TEST_TMPDIR=${temp_dir}/")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
