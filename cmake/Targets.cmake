# What the project's own targets share: C++20, the repository's root as the folder of the
# project's internal headers, large files, and, with TRILIB_HARDENING, the hardening Debian
# builds its packages with (position-independent code, a stack protector, fortified calls where
# optimization sees the sizes, and a read-only GOT bound at start). All of it reaches only the
# targets that link trilib_settings, never a project that adds trilib as a subdirectory. The
# Debian packages' build turns it off: there dpkg-buildflags gives the same flags, once.
add_library(trilib_settings INTERFACE)
target_compile_features(trilib_settings INTERFACE cxx_std_20)
target_include_directories(trilib_settings INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
# 64-bit file offsets on 32-bit processors too, where readdir otherwise fails on a file system
# that hands out 64-bit positions (ext4 does); nothing changes on 64-bit ones.
target_compile_definitions(trilib_settings INTERFACE _FILE_OFFSET_BITS=64)
if(TRILIB_HARDENING)
  target_compile_options(trilib_settings INTERFACE -fstack-protector-strong
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  target_link_options(trilib_settings INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

# trilib_library(<name> <source>...): one of the project's internal static libraries.
function(trilib_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC trilib_settings)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${TRILIB_HARDENING})
endfunction()

# trilib_executable(<name> <source>...): one of the project's programs, tests or tools.
function(trilib_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE trilib_settings)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${TRILIB_HARDENING})
endfunction()
