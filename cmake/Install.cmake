# Install rules and the Debian packages: the programs in the package trilib, the library with
# its header, CMake package and pkg-config file in libtrilib-dev. Each package's description
# is its first line, the synopsis, and the lines after it.
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/trilib)
set(programs_package trilib)
set(development_package libtrilib-dev)

if(trilib_programs)
  install(TARGETS trirows spanlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
install(TARGETS trilib EXPORT trilibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES trilib/include/trilib/trilib.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trilib
        COMPONENT development)
install(EXPORT trilibTargets NAMESPACE trilib:: DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(cmake/trilibConfig.cmake.in trilibConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(trilibConfigVersion.cmake COMPATIBILITY SameMajorVersion)
# The pkg-config file finds the prefix from where it lies, so that it holds in a package too.
file(RELATIVE_PATH pkgconfig_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pkgconfig_to_prefix "${pkgconfig_to_prefix}")
configure_file(cmake/trilib.pc.in trilib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/trilibConfig.cmake ${PROJECT_BINARY_DIR}/trilibConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/trilib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# Manual pages and the changelog go out compressed, as Debian ships them (gzip -n: no name or
# time stamp inside, so the same sources give the same bytes).
find_program(TRILIB_GZIP gzip REQUIRED)
set(compressed)
function(trilib_compressed plain)
  get_filename_component(name ${plain} NAME)
  set(packed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${packed}
                     COMMAND ${TRILIB_GZIP} -9nc ${plain} > ${packed}
                     DEPENDS ${plain}
                     COMMENT "Compressing ${name}")
  set(compressed ${compressed} ${packed} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/compressed)
# A package whose version has no Debian revision is a native one, whose changelog is
# changelog.gz.
configure_file(cmake/debian-changelog.in changelog @ONLY)
trilib_compressed(${PROJECT_BINARY_DIR}/man/man1/trirows.1)
trilib_compressed(${PROJECT_BINARY_DIR}/man/man1/spanlist.1)
trilib_compressed(${PROJECT_BINARY_DIR}/changelog)
add_custom_target(trilib_compressed ALL DEPENDS ${compressed})

if(trilib_programs)
  install(FILES ${PROJECT_BINARY_DIR}/compressed/trirows.1.gz
                ${PROJECT_BINARY_DIR}/compressed/spanlist.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  # trirows(1) points here for how its memory is reckoned.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/memory.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${programs_package} COMPONENT programs)
endif()
configure_file(cmake/debian-copyright.in ${PROJECT_BINARY_DIR}/copyright COPYONLY)
foreach(component programs development)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/compressed/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${component}_package}
          COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME trilib)
set(CPACK_PACKAGE_VENDOR "The trilib project")
set(CPACK_PACKAGE_CONTACT "The trilib project <maintainers@trilib.invalid>")
# Each package's description starts with its own synopsis, so there is no summary for CPack to
# write before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "binomial-coefficient rows and text windows, printed as list lines
trirows prints the first rows of the triangle of binomial coefficients,
exact at every depth; spanlist prints every window of its built-in texts.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "C++ library for the rows of the binomial-coefficient triangle
trilib builds the rows of the binomial-coefficient triangle, in 64-bit
entries or exact ones of any size. This package holds the static library,
its header, and its CMake package and pkg-config files.")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${programs_package})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING)
  # Packages for the processor the build is for, with the programs' dependencies found at
  # packing time (cmake/CPackProject.cmake).
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${trilib_debian_architecture})
  if(trilib_programs AND NOT trilib_static_programs)
    find_program(TRILIB_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
    set(CPACK_TRILIB_SHLIBDEPS ${TRILIB_DPKG_SHLIBDEPS})
    set(CPACK_TRILIB_TARGET_LIBRARIES ${CMAKE_FIND_ROOT_PATH}/lib)
    set(CPACK_TRILIB_PROGRAMS ${PROJECT_BINARY_DIR}/trirows/trirows
                              ${PROJECT_BINARY_DIR}/spanlist/spanlist)
    # dpkg-shlibdeps runs where a debian/control says what it works for.
    set(CPACK_TRILIB_SHLIBDEPS_FOLDER ${PROJECT_BINARY_DIR}/shlibdeps)
    file(WRITE ${CPACK_TRILIB_SHLIBDEPS_FOLDER}/debian/control
         "Source: trilib\n\nPackage: ${programs_package}\nArchitecture: any\n")
  endif()
elseif(NOT trilib_static_programs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The packages' times are those of the last commit, where the source is a git checkout
# (cmake/CPackProject.cmake); SOURCE_DATE_EPOCH set at packing time wins.
find_program(TRILIB_GIT git)
if(TRILIB_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${TRILIB_GIT} log -1 --format=%ct
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE CPACK_TRILIB_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
include(CPack)
