# The stb headers: stb_image 2.30 or newer, with stb_truetype and stb_image_write beside it.
# scripts/install-deps.sh unpacks them from Debian 13's source package into its per-user cache and
# puts that prefix in CMAKE_PREFIX_PATH; a system copy is taken only when it is new enough. stb_image
# before 2.28 decodes a JPEG scan that names a Huffman table no DHT segment defined from whatever
# its memory held, so an older copy (Debian 12 has 2.27) is passed over, also when an earlier
# configure cached it.
#   include(cmake/LumenStb.cmake)   ->  STB_INCLUDE_DIR (the directory holding stb/)
set(LUMEN_STB_IMAGE_MIN 2.30)

# The version in the header's first line: "/* stb_image - v2.30 - public domain ...".
function(lumen_stb_image_version dir result)
  set(_version "")
  if(EXISTS "${dir}/stb/stb_image.h")
    file(STRINGS "${dir}/stb/stb_image.h" _first LIMIT_COUNT 1)
    if(_first MATCHES "stb_image - v([0-9]+\\.[0-9]+)")
      set(_version "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${result} "${_version}" PARENT_SCOPE)
endfunction()

function(lumen_stb_validator result dir)
  lumen_stb_image_version("${dir}" _version)
  if(NOT _version OR _version VERSION_LESS LUMEN_STB_IMAGE_MIN
     OR NOT EXISTS "${dir}/stb/stb_truetype.h" OR NOT EXISTS "${dir}/stb/stb_image_write.h")
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(STB_INCLUDE_DIR)
  set(_lumen_stb_ok TRUE)
  lumen_stb_validator(_lumen_stb_ok "${STB_INCLUDE_DIR}")
  if(NOT _lumen_stb_ok)
    unset(STB_INCLUDE_DIR CACHE)
  endif()
endif()
# A build directory configured before the headers were in CMAKE_PREFIX_PATH still finds them in the
# cache (the same place scripts/install-deps.sh uses), newest first.
if(DEFINED ENV{LUMEN_CACHE_DIR})
  set(_lumen_cache "$ENV{LUMEN_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_lumen_cache "$ENV{XDG_CACHE_HOME}/lumen")
else()
  set(_lumen_cache "$ENV{HOME}/.cache/lumen")
endif()
file(GLOB _lumen_cached_stb LIST_DIRECTORIES TRUE "${_lumen_cache}/stb-*/include")
list(SORT _lumen_cached_stb COMPARE NATURAL ORDER DESCENDING)
find_path(STB_INCLUDE_DIR stb/stb_image.h VALIDATOR lumen_stb_validator PATHS ${_lumen_cached_stb})
if(NOT STB_INCLUDE_DIR)
  message(FATAL_ERROR "No stb headers with stb_image ${LUMEN_STB_IMAGE_MIN} or newer: run scripts/install-deps.sh "
                      "and pass its --print-prefix-path as CMAKE_PREFIX_PATH (the Makefile does both)")
endif()
lumen_stb_image_version("${STB_INCLUDE_DIR}" LUMEN_STB_IMAGE_VERSION)
message(STATUS "stb: ${STB_INCLUDE_DIR}/stb (stb_image ${LUMEN_STB_IMAGE_VERSION})")
