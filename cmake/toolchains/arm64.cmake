# Debian's arm64, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(trilib_triple aarch64-linux-gnu)
set(trilib_qemu qemu-aarch64)
set(trilib_debian_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
