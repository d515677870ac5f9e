# A cross build with Debian's cross compilers (crossbuild-essential-ARCH)
# and its multiarch libraries in /usr/lib/TRIPLET. The file of each
# architecture (arm64.cmake, armhf.cmake) names it in VX_DEB_ARCH and
# includes this one. Programs the build or a test runs on the build
# machine go through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
if(VX_DEB_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(vx_triplet aarch64-linux-gnu)
  set(vx_qemu qemu-aarch64-static)
elseif(VX_DEB_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(vx_triplet arm-linux-gnueabihf)
  set(vx_qemu qemu-arm-static)
else()
  message(FATAL_ERROR "no cross build for the architecture '${VX_DEB_ARCH}'")
endif()

set(CMAKE_C_COMPILER ${vx_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${vx_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${vx_triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${vx_qemu})

# Libraries and headers of the target only; the build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/${vx_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
