# Read by CPack (CPACK_PROJECT_CONFIG_FILE) at packing time.
#
# The same commit gives the same packages, byte for byte: every time in them (tar entries, gzip
# headers) is SOURCE_DATE_EPOCH, by default the date of the last commit, found when the build
# was configured.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_TRILIB_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TRILIB_SOURCE_DATE_EPOCH})
endif()

# A build for another processor: the programs' package depends on the libraries they were
# linked against. dpkg-shlibdeps finds those among the target's libraries that Debian's cross
# packages hold, and names them as those packages' files do ("libc6:arm64 (>= 2.36)",
# "libgcc-s1-arm64-cross (>= 3.0)"); on the target itself they are libc6 and libgcc-s1, so the
# names are put right.
if(CPACK_TRILIB_SHLIBDEPS AND CPACK_GENERATOR STREQUAL "DEB")
  set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
            ${CPACK_TRILIB_SHLIBDEPS} -O -l${CPACK_TRILIB_TARGET_LIBRARIES} ${CPACK_TRILIB_PROGRAMS}
    WORKING_DIRECTORY ${CPACK_TRILIB_SHLIBDEPS_FOLDER}
    OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of the programs:\n${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" depends "${depends}")
  string(REPLACE ":${arch}" "" depends "${depends}")
  string(REPLACE "-${arch}-cross" "" depends "${depends}")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${depends}")
endif()
