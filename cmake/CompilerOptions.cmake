# Applied to every target of the project, never to imported ones.
add_compile_options(-Wall -Wextra -Wpedantic)
if(PLENDIX_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

if(PLENDIX_SANITIZE)
    # Sanitizer reports need only file and line; full debug information made
    # up a quarter of every sanitized compile.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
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
