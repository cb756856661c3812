# Tests, benchmarks and fuzzers are built only when asked for, and what they need beyond a
# compiler, CMake and Ninja comes from Debian's packages. A missing one stops configuring with
# a message that names the package, instead of CMake's own words about files it did not find.
#
#   trilib_require(<found> <option> <what> <package>...)
#
# stops unless the variable <found> is true. <what> says what is missing ("The tests need
# GoogleTest"); <option> is the option that asked for it.
function(trilib_require found option what)
  if(NOT ${found})
    list(JOIN ARGN " " packages)
    message(FATAL_ERROR "${what}, from Debian's ${packages}:\n"
                        "  sudo apt-get install ${packages}\n"
                        "(tests/run installs every package the tests need), or configure with "
                        "-D${option}=OFF.")
  endif()
endfunction()
