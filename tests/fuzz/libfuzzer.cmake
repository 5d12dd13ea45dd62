# What every fuzzer project of the tests needs: the C++ standard, the
# project's root, a clang that has libFuzzer, and the sanitizer flags
# (KORVALIS_FUZZ_SANITIZE) the instrumented sources are compiled with.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

get_filename_component(KORVALIS_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] KORVALIS_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT KORVALIS_HAVE_LIBFUZZER)
  message(FATAL_ERROR "The fuzzer needs clang++ with -fsanitize=fuzzer (Debian: clang, libclang-rt-14-dev)")
endif()

set(KORVALIS_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# An instrumented `korvalis_core` holding the message registry, which the
# sources a fuzzer compiles add to (add_subdirectory of a src/ folder) or
# link. The registry formats numbers in the user's locale through Qt Core.
macro(korvalis_fuzz_core)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_library(korvalis_core STATIC ${KORVALIS_ROOT}/src/messages.cpp)
  target_link_libraries(korvalis_core PUBLIC Qt6::Core)
  target_include_directories(korvalis_core PUBLIC ${KORVALIS_ROOT}/src)
  target_compile_options(korvalis_core PUBLIC ${KORVALIS_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link -Wall -Wextra)
  target_link_options(korvalis_core PUBLIC ${KORVALIS_FUZZ_SANITIZE})
endmacro()
