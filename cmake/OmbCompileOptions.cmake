# Warnings, floating point and sanitizers for every target of the tree.
add_compile_options(-Wall -Wextra -Werror -Wno-unused-parameter)

if(OMB_WINDOWS)
  # SSE2 arithmetic, so double results match the native build bit for bit.
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(OMB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
