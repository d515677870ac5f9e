# Debian armhf, built on another Debian machine (packaging/cross-build.sh).
set(VX_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
