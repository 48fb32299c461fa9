# The distribution's hardening for every optimised build (Release, RelWithDebInfo,
# the tree's default, and MinSizeRel): the package, the cross-build, the
# benchmarks and a developer's build all get the same binary.
#
#   -D_FORTIFY_SOURCE=2        checked string and memory calls (needs -O1 or more,
#                              hence not for Debug)
#   -fstack-protector-strong   stack canaries (__stack_chk_fail)
#   -z relro -z now            relocations read-only after start-up, every symbol
#                              bound at start-up (BIND_NOW)
#
# Sanitizer builds (-fsanitize in CMAKE_CXX_FLAGS, scripts/test-sanitize) and the
# fuzz build keep their own flags: fortify's checked calls get in AddressSanitizer's
# way. -DDIAG_HARDENING=OFF leaves them out by hand.
set(_diag_hardening_default ON)
if(DIAG_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(_diag_hardening_default OFF)
endif()
option(DIAG_HARDENING "Stack protector, fortify and BIND_NOW in optimised builds" ${_diag_hardening_default})
if(DIAG_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(DIAG_HARDENING OFF)
endif()

if(DIAG_HARDENING)
  set(_diag_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${_diag_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${_diag_optimised}:LINKER:-z,relro,-z,now>")
endif()
