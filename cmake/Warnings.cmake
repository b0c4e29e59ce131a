# Warning flags for the project's own targets, and the sanitizer build.
function(tavren_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O2 reports members of std::optional and std::variant moved
    # through inlined library code as maybe-uninitialized where they are not.
    # Its definite -Wuninitialized, and clang's checks, stay on.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(TAVREN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(TAVREN_SANITIZE AND TAVREN_SANITIZE_THREAD)
  message(FATAL_ERROR "TAVREN_SANITIZE and TAVREN_SANITIZE_THREAD cannot be combined")
endif()
if(TAVREN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(TAVREN_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
