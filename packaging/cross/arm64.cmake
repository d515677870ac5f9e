# Debian arm64, built on another Debian machine (packaging/cross-build.sh).
set(VX_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
