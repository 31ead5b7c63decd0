# Shared build settings of Dovrane's targets.

set(DOVRANE_WARNINGS -Wall -Wextra -pedantic -Wshadow -Wnon-virtual-dtor)

if(DOVRANE_SANITIZE)
  string(REPLACE "," ";" _dovrane_sanitizers "${DOVRANE_SANITIZE}")
  foreach(_s IN LISTS _dovrane_sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer)
endif()

# The core keeps every text as GBK bytes, so its string literals are compiled
# to GBK: "信息：" in a core source file is the GBK byte string the program uses.
# GB18030 is GBK for every two-byte character; it is named instead of GBK only
# because the standard library's own headers hold a few characters (the micro
# sign of <chrono>) that GBK lacks. The program's texts use none of those.
function(dovrane_gbk_target target)
  target_compile_options(${target} PRIVATE ${DOVRANE_WARNINGS} -fexec-charset=GB18030)
endfunction()

# A plain C++ library of the core (no Qt), GBK literals, warnings on.
function(dovrane_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  dovrane_gbk_target(${name})
endfunction()
