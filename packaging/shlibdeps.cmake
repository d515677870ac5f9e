# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE,
# written by packaging/CMakeLists.txt with the values set above this line).
#
# In a cross build dpkg-shlibdeps is told the target's architecture, so it
# takes the target's libraries and their symbols files. Where either
# libarchive package serves (vx_libarchive_either), dpkg-shlibdeps is run
# here instead of by cpack, and the dependency on libarchive13 becomes
# "libarchive13 (>= V) | libarchive13t64 (>= V)".
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(vx_deb_arch)
  set(ENV{DEB_HOST_ARCH} "${vx_deb_arch}")
endif()
if(NOT vx_libarchive_either)
  return()
endif()

# dpkg-shlibdeps wants a debian/control in its working folder; an empty
# one does.
file(REMOVE_RECURSE "${vx_shlibdeps_dir}")
file(MAKE_DIRECTORY "${vx_shlibdeps_dir}/debian")
file(WRITE "${vx_shlibdeps_dir}/debian/control" "")
set(vx_arguments "")
foreach(binary IN LISTS vx_binary_files)
  list(APPEND vx_arguments "-e${binary}")
endforeach()
execute_process(COMMAND dpkg-shlibdeps -O ${vx_arguments}
                WORKING_DIRECTORY "${vx_shlibdeps_dir}"
                RESULT_VARIABLE vx_status OUTPUT_VARIABLE vx_output ERROR_VARIABLE vx_errors)
if(NOT vx_status EQUAL 0 OR NOT vx_output MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${vx_status}): ${vx_errors}")
endif()
set(vx_depends "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|, )libarchive13( \\([^)]*\\))?(,|$)" "\\1libarchive13\\2 | libarchive13t64\\2\\3"
       vx_depends "${vx_depends}")
if(NOT vx_depends MATCHES "libarchive13t64")
  message(FATAL_ERROR "dpkg-shlibdeps named no libarchive13: ${vx_depends}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${vx_depends}")
