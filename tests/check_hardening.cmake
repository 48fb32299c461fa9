# Checks that an optimised build of the front-end carries the hardening of
# cmake/hardening.cmake: every symbol bound at start-up, read-only relocations,
# stack canaries and fortified calls.
#   cmake -DBINARY=<diag-ui> -DREADELF=<readelf> -P check_hardening.cmake
execute_process(COMMAND "${READELF}" -W --dynamic --program-headers --dyn-syms "${BINARY}"
  OUTPUT_VARIABLE _elf RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${BINARY}: ${_rc}")
endif()
set(_missing)
if(NOT _elf MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT _elf MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND _missing "BIND_NOW (-z now)")
endif()
if(NOT _elf MATCHES "GNU_RELRO")
  list(APPEND _missing "GNU_RELRO (-z relro)")
endif()
if(NOT _elf MATCHES "__stack_chk_fail")
  list(APPEND _missing "__stack_chk_fail (-fstack-protector-strong)")
endif()
if(NOT _elf MATCHES "__[a-z]+_chk@")
  list(APPEND _missing "fortified calls such as __snprintf_chk (-D_FORTIFY_SOURCE=2)")
endif()
if(_missing)
  list(JOIN _missing ", " _text)
  message(FATAL_ERROR "${BINARY} lacks: ${_text}")
endif()
message(STATUS "${BINARY}: BIND_NOW, RELRO, stack protector and fortified calls present")
