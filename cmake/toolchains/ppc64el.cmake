# Debian's ppc64el, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(trilib_triple powerpc64le-linux-gnu)
set(trilib_qemu qemu-ppc64le)
set(trilib_debian_architecture ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
