# Install rules: the programs with their manual pages and documents, and the library with its
# header, CMake package and pkg-config file. The Debian packages (debian/) take them from here:
# the programs into trilib, the rest into libtrilib-dev.
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/trilib)
set(programs_package trilib)
set(development_package libtrilib-dev)

if(trilib_programs)
  install(TARGETS trirows spanlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
# (The target names its include folder itself, for the build and for the install.)
install(TARGETS trilib EXPORT trilibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES trilib/include/trilib/trilib.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trilib
        COMPONENT development)
install(EXPORT trilibTargets NAMESPACE trilib:: DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(cmake/trilibConfig.cmake.in trilibConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(trilibConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/trilibConfig.cmake ${PROJECT_BINARY_DIR}/trilibConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)
# The pkg-config file names its folders in full, as the install places them: the prefix is the
# install's (`cmake --install --prefix` too), so the file is written when the install runs.
# Under /usr they are the system's folders, which pkg-config leaves out of what it prints.
foreach(folder LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${folder}})
    set(pkgconfig_${folder} ${CMAKE_INSTALL_${folder}})
  else()
    set(pkgconfig_${folder} "\${prefix}/${CMAKE_INSTALL_${folder}}")
  endif()
endforeach()
set(pkgconfig_file ${PROJECT_BINARY_DIR}/pkgconfig/trilib.pc)
install(CODE "
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  set(pkgconfig_LIBDIR [[${pkgconfig_LIBDIR}]])
  set(pkgconfig_INCLUDEDIR [[${pkgconfig_INCLUDEDIR}]])
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/trilib.pc.in]] [[${pkgconfig_file}]] @ONLY)"
  COMPONENT development)
install(FILES ${pkgconfig_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# Manual pages go out compressed, as Debian ships them (gzip -n: no name or time stamp inside,
# so the same sources give the same bytes).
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
trilib_compressed(${PROJECT_BINARY_DIR}/man/man1/trirows.1)
trilib_compressed(${PROJECT_BINARY_DIR}/man/man1/spanlist.1)
add_custom_target(trilib_compressed ALL DEPENDS ${compressed})

if(trilib_programs)
  install(FILES ${PROJECT_BINARY_DIR}/compressed/trirows.1.gz
                ${PROJECT_BINARY_DIR}/compressed/spanlist.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  # trirows(1) points here for how its memory is reckoned.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/memory.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${programs_package} COMPONENT programs)
endif()
# The licence beside the programs and beside the library, as each package's copyright file
# (the packages carry debian/copyright there, which says the same in Debian's form).
foreach(component programs development)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${component}_package}
          COMPONENT ${component})
endforeach()

# `cmake --build <folder> --target debian_packages` (the package presets) builds the Debian
# packages from the source package, as the distribution builds them: dpkg-buildpackage in a copy
# of the tree, for the processor that the build is for (cmake/DebianPackages.cmake). They land
# in <folder>/debian.
if(PROJECT_IS_TOP_LEVEL AND EXISTS ${PROJECT_SOURCE_DIR}/debian/control)
  set(host_arch)
  if(CMAKE_CROSSCOMPILING)
    set(host_arch -DHOST_ARCH=${trilib_debian_architecture})
  endif()
  add_custom_target(debian_packages
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${PROJECT_BINARY_DIR}/debian
            ${host_arch} -P ${PROJECT_SOURCE_DIR}/cmake/DebianPackages.cmake
    USES_TERMINAL VERBATIM)
endif()
