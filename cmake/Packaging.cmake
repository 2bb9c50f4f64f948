# Installation of the documents, and the Debian package.
#
# The programs install themselves (trove/ and qmlite/): trove and qmlite into
# bin/, qmlite's MQI library with its libmqm_r.so and libmqic_r.so links into
# lib/qmlite/. This file adds the manual pages, the bash completion and the
# documents, then sets up CPack:
#
#   cmake --build build && cpack --config build/CPackConfig.cmake -B build/pkg
#
# gives build/pkg/trove_<version>_<arch>.deb, installed under /usr.

install(FILES ${PROJECT_SOURCE_DIR}/docs/trove.1 ${PROJECT_SOURCE_DIR}/docs/qmlite.1
  DESTINATION share/man/man1)
# Bash completion, where bash-completion looks for it by command name.
install(FILES ${PROJECT_BINARY_DIR}/completion/trove ${PROJECT_BINARY_DIR}/completion/qmlite
  DESTINATION share/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/file-format.md
  ${PROJECT_SOURCE_DIR}/docs/qmlite.md DESTINATION share/doc/trove)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trove)
set(CPACK_PACKAGE_VENDOR "TROVE developers")
set(CPACK_PACKAGE_CONTACT "TROVE developers <trove@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "back up, restore, move and inspect IBM MQ messages from the command line")
set(CPACK_PACKAGE_DESCRIPTION
  "TROVE unloads the messages of IBM MQ queues into editable text files, loads\n\
them back with their full context, copies and moves messages between queues and\n\
queue managers with selection and pacing, and rebuilds lost messages from the\n\
recovery log. It loads the IBM MQ server or client library at run time.\n\
The package also holds qmlite, a small SQLite-based queue manager for trying\n\
TROVE out without IBM MQ.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Written out rather than found with dpkg-shlibdeps, so that packaging needs
# nothing beyond CMake. IBM MQ itself is loaded at run time and not a dependency.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libsqlite3-0 (>= 3.35), libxxhash0 (>= 0.8), libzstd1 (>= 1.4.0), zlib1g (>= 1:1.2.11)")
include(CPack)
