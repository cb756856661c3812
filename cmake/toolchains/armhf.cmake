# Debian's armhf, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(trilib_triple arm-linux-gnueabihf)
set(trilib_qemu qemu-arm)
set(trilib_debian_architecture armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
