# The fuzzing build: everything with coverage for libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer (any report ends the run as a finding); the
# targets themselves link libFuzzer's driver (tests/fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TORVA_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -gline-tables-only)
add_link_options(-fsanitize=address,undefined)
