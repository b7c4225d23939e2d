# Tandrel.app, on the Mac only (included from the top-level CMakeLists).
#
# Every build makes build/src/app/Tandrel.app: its Info.plist from cmake/mac/Info.plist.in,
# its icon drawn by Tandrel itself once it is linked. Two targets make what users get, in
# build/dist: `mac-app`, the bundle with tandrelctl inside, Qt deployed and everything
# signed ad hoc (cmake/mac/deploy-app.sh), and `mac-dmg`, that bundle on a disk image
# (cmake/mac/make-dmg.sh).

# The bundle identifier names the user defaults' domain too; Defaults.h is its one home.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/platform/Defaults.h identifier_line REGEX "appIdentifier = \"[^\"]+\"")
string(REGEX REPLACE ".*appIdentifier = \"([^\"]+)\".*" "\\1" TANDREL_APP_IDENTIFIER "${identifier_line}")
if(NOT TANDREL_APP_IDENTIFIER MATCHES "^[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "No application identifier found in src/platform/Defaults.h")
endif()

set_target_properties(Tandrel PROPERTIES
  MACOSX_BUNDLE ON
  MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/cmake/mac/Info.plist.in
  MACOSX_BUNDLE_BUNDLE_NAME Tandrel
  MACOSX_BUNDLE_GUI_IDENTIFIER ${TANDREL_APP_IDENTIFIER}
  MACOSX_BUNDLE_ICON_FILE Tandrel.icns
  MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
  MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION})

# The icon, drawn as a profile's badge is, packed by the Mac's own iconutil: a simulated
# Mac's root must not lead the tool elsewhere.
add_custom_command(TARGET Tandrel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_BUNDLE_CONTENT_DIR:Tandrel>/Resources
  COMMAND ${CMAKE_COMMAND} -E env --unset=TANDREL_SYSROOT
          $<TARGET_FILE:Tandrel> --app-icon $<TARGET_BUNDLE_CONTENT_DIR:Tandrel>/Resources/Tandrel.icns
  COMMENT "Drawing Tandrel's icon"
  VERBATIM)
# Help ▸ Tandrel Help opens the README from the application's resources.
add_custom_command(TARGET Tandrel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/README.md
          $<TARGET_BUNDLE_CONTENT_DIR:Tandrel>/Resources/README.md
  VERBATIM)

# Qt's deployment tool and the offscreen platform plugin of Tandrel's drawing modes, which
# tandrelctl runs to draw icons.
if(TARGET Qt6::macdeployqt)
  set(TANDREL_MACDEPLOYQT $<TARGET_FILE:Qt6::macdeployqt>)
else()
  find_program(TANDREL_MACDEPLOYQT macdeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
endif()
if(TARGET Qt6::QOffscreenIntegrationPlugin)
  set(TANDREL_OFFSCREEN_PLUGIN $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>)
else()
  set(TANDREL_OFFSCREEN_PLUGIN "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/platforms/libqoffscreen.dylib")
endif()

set(TANDREL_DIST ${CMAKE_BINARY_DIR}/dist)
add_custom_target(mac-app
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/mac/deploy-app.sh $<TARGET_BUNDLE_DIR:Tandrel> $<TARGET_FILE:tandrelctl>
          ${TANDREL_OFFSCREEN_PLUGIN} ${TANDREL_MACDEPLOYQT} ${TANDREL_DIST}
  COMMENT "Deploying and signing ${TANDREL_DIST}/Tandrel.app"
  VERBATIM)
add_dependencies(mac-app Tandrel tandrelctl)
add_custom_target(mac-dmg
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/mac/make-dmg.sh ${TANDREL_DIST} ${TANDREL_DIST}/Tandrel-${PROJECT_VERSION}.dmg
  COMMENT "Making ${TANDREL_DIST}/Tandrel-${PROJECT_VERSION}.dmg"
  VERBATIM)
add_dependencies(mac-dmg mac-app)
