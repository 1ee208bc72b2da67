# evk_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> CORPUS <seed-dir>
#                [MAX_LEN <bytes>] [SECONDS <n>])
# Builds one libFuzzer target when EVK_FUZZ is on (clang only) and registers
# with CTest a short run over its seed corpus, labelled "fuzz". The short run
# has a fixed seed, so that CI explores the same inputs each time and a red
# run is a regression, not luck. The seeds are only read; inputs the run
# finds go to fuzz-work/<name> in the build tree.
# scripts/fuzz_campaign.sh runs the long campaign on demand.
function(evk_add_fuzzer name)
  if(NOT EVK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;MAX_LEN;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS OR NOT IS_DIRECTORY "${F_CORPUS}")
    message(FATAL_ERROR "fuzz target ${name}: seed corpus '${F_CORPUS}' is not a directory")
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 8)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY EVK_FUZZERS "${name}|${F_CORPUS}|${F_MAX_LEN}")
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/run_fuzzer.sh $<TARGET_FILE:${name}>
                   ${CMAKE_BINARY_DIR}/fuzz-work/${name} ${F_CORPUS}
                   -max_len=${F_MAX_LEN} -max_total_time=${F_SECONDS} -seed=1)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# The list the campaign script reads: one line per target,
# "<name>|<seed-dir>|<max-len>".
function(evk_write_fuzzer_list)
  if(NOT EVK_FUZZ)
    return()
  endif()
  get_property(all GLOBAL PROPERTY EVK_FUZZERS)
  string(REPLACE ";" "\n" lines "${all}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${lines}\n")
endfunction()
