# Installation, in one place: `make install PREFIX=DIR` (cmake --install) and
# `make package` (a Debian package through CPack). kvx goes to bin; the shared
# libraries it links and the modules its loader opens (the eight driver builds and
# the GPIB library) to lib/kvx, where the loader looks from ../lib/kvx beside the
# command; the man page and the bash completion to share. A part of the project
# that installs more adds its rules here.
set(KVX_INSTALL_LIBDIR lib/kvx)

# The modules of the drivers target: the eight builds and what they load.
get_target_property(KVX_MODULES drivers MANUALLY_ADDED_DEPENDENCIES)
list(REMOVE_DUPLICATES KVX_MODULES)
set(KVX_SHARED_LIBRARIES win16 kvxbus kvxsim kvxcommandbytes)

set_target_properties(kvx PROPERTIES INSTALL_RPATH "$ORIGIN/../${KVX_INSTALL_LIBDIR}")
set_target_properties(${KVX_MODULES} ${KVX_SHARED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kvx RUNTIME DESTINATION bin)
install(TARGETS ${KVX_SHARED_LIBRARIES} ${KVX_MODULES} LIBRARY DESTINATION ${KVX_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/host/cli/kvx-completion.bash DESTINATION share/bash-completion/completions
        RENAME kvx)

# The Python module and its stubs where Debian's interpreter finds the system's
# modules; it finds the drivers and libraries in lib/kvx (host/python/CMakeLists.txt).
if(TARGET kvx_python)
  set(KVX_PYTHON_INSTALL_DIR lib/python3/dist-packages)
  set_target_properties(kvx_python PROPERTIES INSTALL_RPATH "$ORIGIN/../../kvx")
  install(TARGETS kvx_python LIBRARY DESTINATION ${KVX_PYTHON_INSTALL_DIR})
  install(FILES ${CMAKE_SOURCE_DIR}/host/python/kvx.pyi DESTINATION ${KVX_PYTHON_INSTALL_DIR})
  # The module gives its waveforms as numpy arrays; the command needs neither. The
  # module's build (host/python) says which python3 it needs.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy")
  get_target_property(CPACK_DEBIAN_PACKAGE_DEPENDS kvx_python KVX_PACKAGE_DEPENDS)
endif()

# The man page, written from kvx's own help when the command is built.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  # Compressed, as man pages are installed (man reads it as it is).
  set(KVX_MAN_PAGE ${CMAKE_BINARY_DIR}/man/kvx.1.gz)
  add_custom_command(
    OUTPUT ${KVX_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DKVX=$<TARGET_FILE:kvx> -DHELP2MAN=${HELP2MAN} -DVERSION=${PROJECT_VERSION}
            -DINCLUDE=${CMAKE_SOURCE_DIR}/host/cli/kvx.h2m -DOUTPUT=${KVX_MAN_PAGE}
            -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS kvx drivers ${CMAKE_SOURCE_DIR}/host/cli/kvx.h2m ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Writing the man page of kvx from its help")
  add_custom_target(man_page ALL DEPENDS ${KVX_MAN_PAGE})
  install(FILES ${KVX_MAN_PAGE} DESTINATION share/man/man1)
  if(TARGET install_test)
    add_dependencies(install_test man_page)
  endif()
else()
  message(WARNING "help2man not found (make deps installs it): kvx is built without its man page")
endif()

# The package's own documents, where Debian keeps them: the copyright and the
# changelog, compressed without a time stamp so that a build gives the same bytes.
set(KVX_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${KVX_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/cmake/changelog > ${KVX_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${KVX_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright ${KVX_CHANGELOG} DESTINATION share/doc/kvx)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "acquire and send waveforms of KVX oscilloscopes over GPIB")
# Lines of the extended description, each under 80 columns with its leading blank.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The eight driver builds of the KVX oscilloscope family, the GPIB library"
  "they use (a GPIB card, a network or serial adapter, or a built-in"
  "simulated bus and scope), the kvx command that acquires, sends, saves and"
  "inspects waveforms through them, and a Python module for scripts.")
set(KVX_PACKAGE_CONTACT "KVX driver developers <kvx-drivers@example.org>" CACHE STRING
    "The package's maintainer, as the Maintainer field names them")
set(CPACK_PACKAGE_CONTACT "${KVX_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
include(CPack)
