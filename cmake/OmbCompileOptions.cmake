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

if(NOT OMB_WINDOWS AND NOT OMB_SANITIZE AND NOT OMB_FUZZ)
  # A section per function and datum, so that the static ombjpeg can leave
  # out what it never calls (--gc-sections there).
  add_compile_options(-ffunction-sections -fdata-sections)
endif()
