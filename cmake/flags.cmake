# Flags travel on interface targets, linked PRIVATE by our own targets only, so that
# third-party headers and Qt's generated code are not held to our warning set.
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
  -Werror)

add_library(korvane_options INTERFACE)
if(KORVANE_SANITIZE STREQUAL "thread")
  target_compile_options(korvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -g)
  target_link_options(korvane_options INTERFACE -fsanitize=thread)
elseif(KORVANE_SANITIZE STREQUAL "address")
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
elseif(NOT KORVANE_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "KORVANE_SANITIZE must be none, thread or address, not '${KORVANE_SANITIZE}'")
endif()

# Our targets link both.
function(korvane_target target)
  target_link_libraries(${target} PRIVATE korvane_warnings korvane_options)
endfunction()

# Headers are included by their path from the top of the tree:
# "platform/appkit/appkit.h", "sweat house/generate_sweat.h", "BurnModel.h".
target_include_directories(korvane_options INTERFACE ${PROJECT_SOURCE_DIR})
