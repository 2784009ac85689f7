# Flags of the fuzz build: every library is instrumented for libFuzzer's coverage and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; a sanitizer report aborts the run so libFuzzer
# keeps the input. Qt and libvterm are the system's (built with gcc, not instrumented): faults
# inside them show only as crashes, and the screen-model target checks what reaches libvterm.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "HARROWDECK_FUZZ needs clang (scripts/fuzz.sh configures it with clang++-14)")
endif()
set(HD_SANITIZERS "address,undefined" CACHE STRING "Sanitizers of the fuzz build")
add_compile_options(-fsanitize=${HD_SANITIZERS},fuzzer-no-link -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${HD_SANITIZERS})
