# Debian's i386, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(trilib_triple i686-linux-gnu)
set(trilib_qemu qemu-i386)
set(trilib_debian_architecture i386)
set(trilib_multiarch i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
