# Applied to every target of the project, never to imported ones.
add_compile_options(-Wall -Wextra -Wpedantic)
if(PLENDIX_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

# A unity build compiles each batch of a target's sources as one file, so
# types private to one source count as a header's; GCC then warns about every
# coroutine frame that holds one.
if(CMAKE_UNITY_BUILD)
    add_compile_options(-Wno-subobject-linkage)
endif()

# LLVM's linker links the sanitized test executables in under half the time
# of the GNU one.
add_link_options(-fuse-ld=lld)

# Options for the product's own sources only (src/ adds them), not for tests,
# tools or benchmarks.
set(PLENDIX_PRODUCT_COMPILE_OPTIONS "")
if(PLENDIX_SANITIZE)
    # Sanitizer reports need only file and line; full debug information made
    # up a quarter of every sanitized compile.
    add_compile_options(-fsanitize=address -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined)
    # Undefined behaviour is looked for in the product, which the tests drive.
    # Its checks cost a third of each test file's compile and would only
    # watch the test code itself.
    set(PLENDIX_PRODUCT_COMPILE_OPTIONS -fsanitize=undefined -fno-sanitize-recover=undefined)
endif()

# The fuzz harnesses and everything they reach: libFuzzer's coverage on the
# whole product (each harness links the fuzzer's main), with both sanitizers
# everywhere. Optimised a little: a fuzzer is worth its executions per second.
if(PLENDIX_FUZZ)
    if(PLENDIX_SANITIZE OR PLENDIX_SANITIZE_THREAD)
        message(FATAL_ERROR "PLENDIX_FUZZ brings its own sanitizers")
    endif()
    # clang 14 cannot place the function check's prologue data beside the
    # coverage counters in coroutine frames ("Cannot represent a difference
    # across sections"); it only checks calls through mistyped pointers.
    set(fuzz_sanitizers -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=function
        -fno-sanitize-recover=undefined)
    add_compile_options(${fuzz_sanitizers} -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=address,undefined)
endif()

# Data races in the threaded parts (log writer, audio ring, video frames, the
# transform cache): ThreadSanitizer cannot be combined with the others.
if(PLENDIX_SANITIZE_THREAD)
    if(PLENDIX_SANITIZE)
        message(FATAL_ERROR "PLENDIX_SANITIZE_THREAD and PLENDIX_SANITIZE exclude each other")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Sanitized builds load their QML from source: compiling it ahead to C++ cost
# an eighth of those builds, and the tests and qmllint read the same files.
set(PLENDIX_QML_MODULE_OPTIONS "")
if(PLENDIX_SANITIZE OR PLENDIX_SANITIZE_THREAD OR PLENDIX_FUZZ)
    set(PLENDIX_QML_MODULE_OPTIONS NO_CACHEGEN)
endif()
