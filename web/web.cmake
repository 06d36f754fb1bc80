# The web board: the firmware compiled to WebAssembly with Emscripten, and
# the page around it. The build directory is then the whole static site:
# index.html, its script and style, emu_web.js, .wasm and .data (the shipped
# file system, mounted read-only at /shipped).

# Small and fast code without debug sections.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
# emcc's optimizer loads Debian's acorn, which a node from elsewhere does
# not find by itself.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# An archive, so that the core's main.cpp (without the entry point) is left
# out where the program's own main.cpp defines the same.
add_library(firmware_web STATIC $<TARGET_OBJECTS:firmware_core>)
target_link_libraries(firmware_web PUBLIC firmware_core)
target_sources(firmware_web INTERFACE $<TARGET_OBJECTS:receivers>)
add_executable(emu_web src/main.cpp ${WEB_BOARD_SOURCES})
target_link_libraries(emu_web PRIVATE firmware_web)
set_target_properties(emu_web PROPERTIES SUFFIX ".js")
target_link_options(emu_web PRIVATE
  -O2
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sFORCE_FILESYSTEM -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/filesystem/vedi7d@/shipped")
file(GLOB_RECURSE SHIPPED_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/filesystem/vedi7d/*)
set_property(TARGET emu_web APPEND PROPERTY LINK_DEPENDS ${SHIPPED_FILES})

foreach(f index.html handset.js handset.css)
  configure_file(${CMAKE_SOURCE_DIR}/web/${f} ${CMAKE_BINARY_DIR}/${f} COPYONLY)
endforeach()
