# Builds the Debian packages from the source package in debian/, as the distribution builds
# them:
#
#   cmake -DSOURCE=<repository> -DOUTPUT=<folder> [-DHOST_ARCH=<arch>] [-DCHECK=OFF]
#         [-DSOURCE_ONLY=ON] -P cmake/DebianPackages.cmake
#
# The repository is copied, without its build folders and its git history, to
# <folder>/source/trilib-<version>, and dpkg-buildpackage builds there: the source package and
# the binary ones for this machine, or, with HOST_ARCH (arm64, say), the binary ones for that
# processor with Debian's cross compiler and the cross and nocheck profiles. CHECK=OFF leaves
# the suite out (DEB_BUILD_OPTIONS=nocheck) where it would run; SOURCE_ONLY=ON makes the source
# package alone, with no check of the build dependencies here (for a build elsewhere, such as
# tests/packaging/debian-chroot's). The .dsc and source tarball,
# the .debs, the .buildinfo and the .changes end in <folder>, the build's log in
# <folder>/build.log.
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "DebianPackages.cmake needs -D${variable}=...")
  endif()
endforeach()
find_program(dpkg_buildpackage dpkg-buildpackage)
find_program(dpkg_parsechangelog dpkg-parsechangelog)
if(NOT dpkg_buildpackage OR NOT dpkg_parsechangelog)
  message(FATAL_ERROR "Building the Debian packages needs dpkg-dev and debhelper "
                      "(sudo apt-get install dpkg-dev debhelper)")
endif()
execute_process(COMMAND ${dpkg_parsechangelog} -l ${SOURCE}/debian/changelog -S Version
                OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# A fresh copy of the tree each time, so that what is packed is the repository as it is and
# nothing an earlier build left.
set(staging ${OUTPUT}/source)
set(tree ${staging}/trilib-${version})
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${tree})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(\\.git|build|obj-.*)$")
    file(COPY ${SOURCE}/${entry} DESTINATION ${tree})
  endif()
endforeach()

set(arguments -us -uc -Jauto)
set(options $ENV{DEB_BUILD_OPTIONS})
if(SOURCE_ONLY)
  list(APPEND arguments -S -d)
elseif(DEFINED HOST_ARCH)
  list(APPEND arguments -b --host-arch ${HOST_ARCH} -Pcross,nocheck)
  list(APPEND options nocheck)
elseif(DEFINED CHECK AND NOT CHECK)
  list(APPEND options nocheck)
endif()
list(JOIN options " " options)
message(STATUS "dpkg-buildpackage ${arguments} in ${tree}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=${options}"
                        ${dpkg_buildpackage} ${arguments}
                WORKING_DIRECTORY ${tree}
                OUTPUT_FILE ${OUTPUT}/build.log ERROR_FILE ${OUTPUT}/build.log
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${OUTPUT}/build.log log)
  string(LENGTH "${log}" length)
  math(EXPR start "${length} - 6000")
  if(start GREATER 0)
    string(SUBSTRING "${log}" ${start} -1 log)
  endif()
  message(FATAL_ERROR "${log}\ndpkg-buildpackage failed (${status}); the whole log is "
                      "${OUTPUT}/build.log")
endif()

# What dpkg-buildpackage left beside the tree, moved where the caller looks for it.
file(GLOB old ${OUTPUT}/*.deb ${OUTPUT}/*.dsc ${OUTPUT}/*.tar.* ${OUTPUT}/*.buildinfo
              ${OUTPUT}/*.changes)
if(old)
  file(REMOVE ${old})
endif()
file(GLOB made ${staging}/*.deb ${staging}/*.dsc ${staging}/*.tar.* ${staging}/*.buildinfo
               ${staging}/*.changes)
foreach(file IN LISTS made)
  get_filename_component(name ${file} NAME)
  file(RENAME ${file} ${OUTPUT}/${name})
  message(STATUS "${OUTPUT}/${name}")
endforeach()
file(REMOVE_RECURSE ${staging})
