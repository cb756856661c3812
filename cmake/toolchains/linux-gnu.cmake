# What every cross build for Linux shares, with Debian's cross compilers: the toolchain file of
# each processor sets CMAKE_SYSTEM_PROCESSOR, trilib_triple (the compilers' prefix, and the
# folder of the target's C library under /usr), trilib_qemu (its qemu-user emulator) and
# trilib_debian_architecture (Debian's name for it, which its packages carry), and where its
# multiarch folder is named otherwise than the compilers, trilib_multiarch; then it includes
# this. The tests and the programs they start run through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${trilib_triple}-gcc)
set(CMAKE_CXX_COMPILER ${trilib_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${trilib_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries install into the target's multiarch folder (lib/aarch64-linux-gnu), as on the
# target itself.
if(NOT DEFINED trilib_multiarch)
  set(trilib_multiarch ${trilib_triple})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${trilib_multiarch})
# The programs run on the target's C library as the cross compiler links them, from its folder:
# qemu's -L finds the loader there, and LD_LIBRARY_PATH the libraries, which the loader would
# otherwise take from the target's multiarch folder where the target's own packages are
# installed beside this machine's (libc6:arm64, which the arm64 packages' build reads): a
# C library of another build than the one they were linked with.
set(CMAKE_CROSSCOMPILING_EMULATOR ${trilib_qemu} -L /usr/${trilib_triple}
    -E LD_LIBRARY_PATH=/usr/${trilib_triple}/lib)
