# Compiler and linker settings of the emscripten build (included by the
# top-level CMakeLists.txt before the core). Everything comes from the
# toolchain as installed: no ports, nothing fetched.
#
# -msimd128: the portable fire path's generic vectors become WebAssembly SIMD.
# -fwasm-exceptions: failures and the end of a run unwind as they do natively.
add_compile_options(-msimd128 -fwasm-exceptions)
add_link_options(-fwasm-exceptions -sALLOW_MEMORY_GROWTH=1)

# Where the products go: build-web/ for the page, build-web/node/ for the
# programs under node. The CMake tree itself stays elsewhere.
set(VESPERA_WEB_OUTPUT "${CMAKE_BINARY_DIR}/out" CACHE PATH "Folder for the page and the node programs")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${VESPERA_WEB_OUTPUT}/node")
set(CMAKE_EXECUTABLE_SUFFIX ".js")

