# Builds the Debian packages from the source package in debian/, as the distribution builds
# them:
#
#   cmake -DSOURCE=<repository> -DOUTPUT=<folder> [-DHOST_ARCH=<arch>] [-DCHECK=OFF]
#         [-DSOURCE_ONLY=ON | -DORIG_ONLY=ON] -P cmake/DebianPackages.cmake
#
# The upstream tarball, trilib_<upstream version>.orig.tar.xz, holds the tree's files but
# debian/ (the packaging is Debian's part of the source package, in its own tarball): in a git
# checkout those that git tracks or would track, so nothing that .gitignore names and never
# .git; elsewhere all but the build folders. The same files give the same bytes wherever and
# whenever it is made: sorted, owned by root, every time the changelog's, modes as a 022 umask
# leaves them. With ORIG_ONLY=ON that tarball alone is written into <folder> (`-DOUTPUT=..`
# from the tree's root puts it where dpkg-buildpackage, run there, looks for it).
#
# Otherwise the tree's files, debian/ too, are copied to <folder>/source/trilib-<version>,
# beside the tarball, and dpkg-buildpackage builds there: the source package and the binary
# ones for this machine, or, with HOST_ARCH (arm64, say), the binary ones for that processor
# with Debian's cross compiler and the cross profile (debian/rules leaves the suite out whenever
# the packages are for another processor than the build's). CHECK=OFF leaves the suite out
# (DEB_BUILD_OPTIONS=nocheck) where it would run; SOURCE_ONLY=ON makes the source package
# alone, with no check of the build dependencies here (for a build elsewhere, such as
# tests/packaging/debian-chroot's). The .dsc and the tarballs, the .debs (the debug symbols' too), the
# .buildinfo and the .changes end in <folder>, the build's log in <folder>/build.log.
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "DebianPackages.cmake needs -D${variable}=...")
  endif()
endforeach()
find_program(dpkg_buildpackage dpkg-buildpackage)
find_program(dpkg_parsechangelog dpkg-parsechangelog)
find_program(tar tar)
find_program(xz xz)
if(NOT dpkg_buildpackage OR NOT dpkg_parsechangelog OR NOT tar OR NOT xz)
  message(FATAL_ERROR "Building the Debian packages needs dpkg-dev, debhelper, tar and xz "
                      "(sudo apt-get install dpkg-dev debhelper tar xz-utils)")
endif()
get_filename_component(SOURCE ${SOURCE} ABSOLUTE)
get_filename_component(OUTPUT ${OUTPUT} ABSOLUTE)
foreach(field Version Timestamp)
  execute_process(COMMAND ${dpkg_parsechangelog} -l ${SOURCE}/debian/changelog -S ${field}
                  OUTPUT_VARIABLE ${field} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(REGEX REPLACE "-[^-]*$" "" upstream ${Version})
set(orig trilib_${upstream}.orig.tar.xz)

# The tree's files, as paths relative to SOURCE, sorted.
set(files)
find_program(git git)
if(git)
  execute_process(COMMAND ${git} -C ${SOURCE} rev-parse --show-prefix
                  OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE not_a_checkout ERROR_QUIET)
endif()
if(git AND NOT not_a_checkout AND prefix STREQUAL "")
  # (The project's file names hold no newline, semicolon or quote.)
  execute_process(COMMAND ${git} -C ${SOURCE} -c core.quotePath=false
                          ls-files --cached --others --exclude-standard
                  OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(file IN LISTS listed)
    # A file deleted from the tree but not yet from git's index is gone.
    if(file AND (EXISTS ${SOURCE}/${file} OR IS_SYMLINK ${SOURCE}/${file})
       AND NOT IS_DIRECTORY ${SOURCE}/${file})
      list(APPEND files ${file})
    endif()
  endforeach()
else()
  file(GLOB_RECURSE listed LIST_DIRECTORIES false RELATIVE ${SOURCE} ${SOURCE}/*)
  foreach(file IN LISTS listed)
    if(NOT file MATCHES "^(\\.git|build|out|obj-[^/]*)(/|$)|(^|/)__pycache__/")
      list(APPEND files ${file})
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES files)
list(SORT files)
if(NOT "debian/changelog" IN_LIST files)
  message(FATAL_ERROR "${SOURCE}: no debian/changelog among the tree's files")
endif()

# The folders of those files, each once, so that the tarball holds them with a fixed mode.
set(folders)
foreach(file IN LISTS files)
  get_filename_component(folder ${file} DIRECTORY)
  while(folder AND NOT folder IN_LIST folders)
    list(APPEND folders ${folder})
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
endforeach()
set(entries ${files} ${folders})
list(FILTER entries EXCLUDE REGEX "^debian(/|$)")
list(SORT entries)

set(staging ${OUTPUT}/source)
set(tree ${staging}/trilib-${upstream})
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
execute_process(COMMAND ${tar} --create --file=- --directory=${SOURCE}
                        --transform=s,^,trilib-${upstream}/,S --no-recursion --format=gnu
                        --mtime=@${Timestamp} --owner=0 --group=0 --numeric-owner
                        --mode=u+rw,go-w,a+rX ${entries}
                COMMAND ${xz} --threads=1 -6 --stdout
                OUTPUT_FILE ${staging}/${orig} COMMAND_ERROR_IS_FATAL ANY)
if(ORIG_ONLY)
  file(MAKE_DIRECTORY ${OUTPUT})
  file(RENAME ${staging}/${orig} ${OUTPUT}/${orig})
  file(REMOVE_RECURSE ${staging})
  message(STATUS "${OUTPUT}/${orig}")
  return()
endif()

# The same files, copied fresh each time, so that what is built is the tree as it is and
# nothing an earlier build left.
file(MAKE_DIRECTORY ${tree})
foreach(file IN LISTS files)
  get_filename_component(folder ${file} DIRECTORY)
  file(COPY ${SOURCE}/${file} DESTINATION ${tree}/${folder})
endforeach()

set(arguments -us -uc -Jauto)
set(options $ENV{DEB_BUILD_OPTIONS})
if(SOURCE_ONLY)
  list(APPEND arguments -S -d)
elseif(DEFINED HOST_ARCH)
  list(APPEND arguments -b --host-arch ${HOST_ARCH} -Pcross)
endif()
if(DEFINED CHECK AND NOT CHECK)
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

# What dpkg-buildpackage left beside the tree, moved where the caller looks for it (the
# upstream tarball only where the source package is among them).
if(DEFINED HOST_ARCH AND NOT SOURCE_ONLY)
  file(REMOVE ${staging}/${orig})
endif()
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
