# Debian's s390x, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(trilib_triple s390x-linux-gnu)
set(trilib_qemu qemu-s390x)
set(trilib_debian_architecture s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
