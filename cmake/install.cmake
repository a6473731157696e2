# Install rules: the executable, the share folder, the systemd units and the README. The
# build tree gets the share folder too, as links into the source tree at the place relative
# to the executable where the install puts it, so `tolvamer init` works from either.

# `cmake --install` and cpack install what is built; they do not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS tolvamer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(folder ${TV_SHARE_FOLDERS})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION ${TV_SHARE_INSTALL_DIR})
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/gen-demo-site DESTINATION ${TV_SHARE_INSTALL_DIR}/scripts)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/dist/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog carries the program's version and is shipped compressed, as Debian keeps them
# (-n: no name or time stamp inside, so the package is the same from build to build).
configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
execute_process(COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/doc/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The units name the executable by its installed path, which is known only when installing
# (`cmake --install --prefix` and cpack's staging may differ from the configured prefix).
set(TV_UNITS tolvamer@.service tolvamer-collect@.service tolvamer-collect@.timer)
install(CODE "
  foreach(unit ${TV_UNITS})
    set(TV_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(TV_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/dist/systemd/\${unit}\" \"${PROJECT_BINARY_DIR}/systemd/\${unit}\" @ONLY)
  endforeach()")
list(TRANSFORM TV_UNITS PREPEND ${PROJECT_BINARY_DIR}/systemd/ OUTPUT_VARIABLE TV_UNIT_FILES)
install(FILES ${TV_UNIT_FILES} DESTINATION lib/systemd/system)

get_target_property(TV_EXE_DIR tolvamer BINARY_DIR)
file(MAKE_DIRECTORY ${TV_EXE_DIR}/${TV_SHARE_FROM_BIN})
foreach(folder ${TV_SHARE_FOLDERS})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${TV_EXE_DIR}/${TV_SHARE_FROM_BIN}/${folder} SYMBOLIC)
endforeach()
