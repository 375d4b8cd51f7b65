# Applied to every target of the project, never to imported ones.
add_compile_options(-Wall -Wextra -Wpedantic)
if(PLENDIX_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

if(PLENDIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
