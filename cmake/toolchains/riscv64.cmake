# Debian's riscv64, built with its cross compiler and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(trilib_triple riscv64-linux-gnu)
set(trilib_qemu qemu-riscv64)
set(trilib_debian_architecture riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
