# Runs the leak probe with the suite's LeakSanitizer suppressions and fails unless
# its deliberate leak is reported: a suppression broad enough to hide a leak of
# the tests' own code would make the whole leak check see nothing.
#   cmake -DPROBE=<leak_probe> -DSUPPRESSIONS=<lsan.supp> -P check_leak_probe.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
          "LSAN_OPTIONS=suppressions=${SUPPRESSIONS}:print_suppressions=0"
          ${PROBE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(result EQUAL 0 OR NOT out MATCHES "LeakSanitizer: detected memory leaks" OR NOT out MATCHES "LeakProbe::leaks_one_object")
  message(FATAL_ERROR "the probe's leak was not reported (exit ${result}):\n${out}")
endif()
message(STATUS "the probe's leak was reported")
