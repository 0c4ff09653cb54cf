# Compiler settings shared by every target of the project.

# The pixels are bit-identical on every machine, down to the rounding of each 32-bit float
# operation. Contracting
# a * b + c into one fused multiply-add (GCC does so by default whenever the target has FMA, for
# instance with -march=native) changes results, and so would any fast-math reassociation.
add_compile_options(-ffp-contract=off -fno-fast-math)

add_library(lumen_warnings INTERFACE)
target_compile_options(lumen_warnings INTERFACE
  -Wall                # the usual set
  -Wextra              # and the less usual
  -Wpedantic           # no compiler extensions by accident
  -Wshadow             # a local hiding a member or outer variable
  -Wconversion         # narrowing between integer and float types must be spelled out
  -Wsign-conversion    # likewise between signed and unsigned
  -Wdouble-promotion   # a float silently widened to double changes the arithmetic
  -Wold-style-cast     # casts say which kind they are
  -Wnon-virtual-dtor   # polymorphic types destroyed through a base
)
if(LUMEN_WERROR)
  target_compile_options(lumen_warnings INTERFACE -Werror)
endif()

if(LUMEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
