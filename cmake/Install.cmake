# What `cmake --install` puts in place and how `cpack -G DEB` packages it: the programs, their
# manual pages (KV_MAN_BUILT, from man/), the copyright file and the changelog. Included at the end of the
# root CMakeLists.txt, so that every program target is known here. The test programs,
# makeexample, makebench, makecorpus and kv2px2byframe are for developers and stay out.
include(GNUInstallDirs)

set(KV_INSTALLED_PROGRAMS kv2px2 kv2px2src)
if(TARGET px2info)
  list(APPEND KV_INSTALLED_PROGRAMS px2info)
endif()
install(TARGETS ${KV_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KV_MAN_BUILT} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/COPYRIGHT DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
# In Debian's format; the Debian package keeps it compressed (DebianDocs.cmake).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv2px2)
set(CPACK_PACKAGE_VENDOR "The kv2px2 developers")
set(CPACK_PACKAGE_CONTACT "The kv2px2 developers <kv2px2@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converters of chip-music tracker songs between two trackers")
set(CPACK_PACKAGE_DESCRIPTION
"kv2px2 turns a song file of one chip-music tracker (versions KVS! to KVS5)
into the binary song file of another, a run-length packed song image;
kv2px2src writes the same song as assembler source, to be built into a
program together with that tracker's player. Both report what the target
cannot carry over.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Debian keeps manual pages and changelogs compressed; `cmake --install` leaves them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
# Reproducible packages: every time stamp in the package is KV_SOURCE_DATE_EPOCH's
# (SourceDate.cmake). cpack reads it from its environment, set here for it.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackSourceDate.cmake)
if(KV_SOURCE_DATE_EPOCH STREQUAL "")
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "")
else()
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
       "if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")\n"
       "  set(ENV{SOURCE_DATE_EPOCH} ${KV_SOURCE_DATE_EPOCH})\n"
       "endif()\n")
endif()
include(CPack)

if(KV_TESTS)
  add_test(NAME package.deb
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/packagetest.sh ${CMAKE_CPACK_COMMAND}
                   ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR}/examples/example.kvs
                   "${KV_INSTALLED_PROGRAMS}" "${KV_MAN_BUILT}"
                   $<TARGET_FILE:kv2px2> $<TARGET_FILE:kv2px2src> ${KV_HARDENED})
  set_tests_properties(package.deb PROPERTIES SKIP_RETURN_CODE 77)
endif()
