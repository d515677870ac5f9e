# vxqth as it ships: linked statically against musl, included by the
# top-level CMakeLists.txt once every source of vxcore is known.
#
# A host starts the program for every request, often after a quiet hour in
# which the page cache let go of it: a static binary skips the dynamic
# loader's work on every start, and musl's static start brings in a few
# kilobytes where glibc's brings in some 730 KB from a cold SD card. The
# program's code uses no C++ standard library, so it is compiled a second
# time here against musl's headers, without exceptions and run-time type
# information, and linked without libstdc++: what little the compiler
# still asks of a C++ runtime is in host/cxx_runtime.cc, and the heap is the
# start-up heap (host/start_heap.h). The compiler is given musl's headers
# and its own alone (-nostdinc), the C++ library's left out: a source of
# vxcore that includes one of them fails this build. The companion
# commands and the tests keep glibc; the sanitizer build links vxqth
# against vxcore (glibc, dynamically).
#
# musl's files come from Debian's musl-dev for the architecture built for
# (musl-dev:ARCH in a cross build): its headers, its start files and its
# libc.a. GCC's own start files, headers and libgcc are the compiler's.
set(vx_musl_triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
string(REGEX REPLACE "-linux-gnu" "-linux-musl" vx_musl_triplet "${vx_musl_triplet}")
set(vx_musl_lib "/usr/lib/${vx_musl_triplet}")
set(vx_musl_include "/usr/include/${vx_musl_triplet}")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT vx_musl_triplet MATCHES "-linux-musl")
  # The start files and libgcc named below are GCC's; another compiler (the
  # fuzz tree's clang++, which never builds vxqth) links it statically
  # against glibc.
  message(STATUS "vxqth: static against glibc (${CMAKE_CXX_COMPILER_ID} compiler, ${CMAKE_LIBRARY_ARCHITECTURE})")
  target_link_libraries(vxqth PRIVATE vxcore vxstartheap)
  target_link_options(vxqth PRIVATE -static)
  return()
endif()
if(NOT EXISTS "${vx_musl_lib}/libc.a" OR NOT EXISTS "${vx_musl_include}/stdio.h")
  message(FATAL_ERROR "vxqth links statically against musl, and ${vx_musl_lib}/libc.a is missing: "
                      "install Debian's musl-dev (musl-dev:ARCH for a cross build), "
                      "or configure with -DVX_SANITIZE=ON")
endif()
message(STATUS "vxqth: static against musl (${vx_musl_lib})")
# Where GCC keeps a file of its own: its header folder, its start files.
function(vx_gcc_file name out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
vx_gcc_file(include vx_gcc_include)
vx_gcc_file(crtbeginT.o vx_gcc_crtbegin)
vx_gcc_file(crtend.o vx_gcc_crtend)

# SHELL: keeps each -isystem with its folder (CMake folds repeated options).
set(vx_musl_compile -nostdinc "SHELL:-isystem ${vx_musl_include}" "SHELL:-isystem ${vx_gcc_include}" -fno-exceptions
                    -fno-rtti -fno-threadsafe-statics)
get_target_property(vx_core_sources vxcore SOURCES)
add_library(vxcore_musl STATIC ${vx_core_sources})
target_include_directories(vxcore_musl PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(vxcore_musl PUBLIC ${vx_musl_compile})
# The start-up heap's allocation calls and the C++ runtime's few pieces,
# always linked.
add_library(vxqth_musl_runtime OBJECT ${CMAKE_SOURCE_DIR}/host/malloc_shim.cc ${CMAKE_SOURCE_DIR}/host/cxx_runtime.cc)
target_include_directories(vxqth_musl_runtime PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(vxqth_musl_runtime PRIVATE ${vx_musl_compile})
# No default start files or libraries (libstdc++, libm, glibc's libc):
# musl's start files around GCC's, a static executable's, before the
# objects and after them; musl's libc and libgcc (the compiler's helpers,
# such as ARM's division), which need each
# other.
target_link_options(vxqth PRIVATE -static -no-pie -nostdlib ${vx_musl_lib}/crt1.o ${vx_musl_lib}/crti.o
                    ${vx_gcc_crtbegin})
target_link_directories(vxqth PRIVATE ${vx_musl_lib})
target_link_libraries(vxqth PRIVATE vxqth_musl_runtime vxcore_musl "$<LINK_GROUP:RESCAN,c,gcc>"
                      ${vx_gcc_crtend} ${vx_musl_lib}/crtn.o)
