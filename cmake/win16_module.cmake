# A module that the win16 loader opens (a driver build, the GPIB library, a test
# fixture): named NAME.so, only its module definition and exports visible, its own
# symbols bound inside it, and no GNU unique symbol that would keep it loaded, so
# that each module keeps its globals to itself and an unload really unloads.
# (clang makes no GNU unique symbols and knows no switch for them).
set(WIN16_MODULE_FLAGS -fvisibility=hidden -fvisibility-inlines-hidden)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND WIN16_MODULE_FLAGS -fno-gnu-unique)
endif()

function(add_win16_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_compile_options(${name} PRIVATE ${WIN16_MODULE_FLAGS})
  target_link_libraries(${name} PRIVATE win16 records)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # Under the fuzzer clang keeps the sanitizer runtime in the program alone.
  if(NOT KVX_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
