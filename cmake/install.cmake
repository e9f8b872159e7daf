# The application's identity and update settings, and the self-contained installation they lay out:
#   <prefix>/versions/<version>/{bin,lib,share/lumetra}   one folder per version, never written to again
#   <prefix>/current -> versions/<version>                the version that starts, moved on by the updater
#   <prefix>/share/applications/<id>.desktop              the launcher's entry, starting current/bin/lumetra
#   <prefix>/share/icons/hicolor/scalable/apps/<id>.svg   its icon
# `cmake --install <tree> --prefix <prefix>` lays it out, and `cpack` packs the same under /opt/lumetra.

# A build without a feed URL and a public key (a distribution package, updated by its package manager)
# never starts the updater.
set(KIROVA_APP_NAME "Lumetra" CACHE STRING "The application's name")
set(KIROVA_APP_ID "app.lumetra.Lumetra" CACHE STRING "The application's reverse-DNS id")
set(KIROVA_APP_VERSION "0.1.0" CACHE STRING "The application's version (dotted numbers)")
set(KIROVA_UPDATE_FEED_URL "" CACHE STRING "The update feed's URL; empty for package-managed builds")
set(KIROVA_UPDATE_PUBLIC_KEY "" CACHE STRING "The base64 Ed25519 key that signs updates; empty likewise")

# Where every installed file of this version goes, relative to the prefix.
set(KIROVA_INSTALL_VERSION_DIR "versions/${KIROVA_APP_VERSION}")
# Programs find the libraries of their own version folder wherever the installation lies.
set(KIROVA_INSTALL_RPATH "$ORIGIN/../lib")

# kirova_json_text(<out> <value>): <value> as a JSON string, quotes included.
function(kirova_json_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The rules of the layout that lie outside the programs' own folders; called once every module has
# declared what it installs, so the `current` link is made after the version folder is full.
function(kirova_install_layout)
  # The installation's build information (app/updates/build_info.h reads it).
  kirova_json_text(name "${KIROVA_APP_NAME}")
  kirova_json_text(id "${KIROVA_APP_ID}")
  kirova_json_text(version "${KIROVA_APP_VERSION}")
  kirova_json_text(feed "${KIROVA_UPDATE_FEED_URL}")
  kirova_json_text(key "${KIROVA_UPDATE_PUBLIC_KEY}")
  set(info ${CMAKE_BINARY_DIR}/install/build-info.json)
  file(CONFIGURE OUTPUT ${info} CONTENT [=[
{
  "name": @name@,
  "id": @id@,
  "version": @version@,
  "update_feed": @feed@,
  "update_public_key": @key@
}
]=] @ONLY)
  install(FILES ${info} DESTINATION ${KIROVA_INSTALL_VERSION_DIR}/share/lumetra)

  set(icon share/icons/hicolor/scalable/apps/${KIROVA_APP_ID}.svg)
  install(FILES ${CMAKE_SOURCE_DIR}/app/shell/install/lumetra.svg DESTINATION share/icons/hicolor/scalable/apps
          RENAME ${KIROVA_APP_ID}.svg)
  # The link and the entry name the prefix the installation is made under, known only while it runs.
  install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(REMOVE \"\${root}/current\")
    file(CREATE_LINK \"${KIROVA_INSTALL_VERSION_DIR}\" \"\${root}/current\" SYMBOLIC)
    set(KIROVA_ENTRY_IN \"${CMAKE_SOURCE_DIR}/app/shell/install/lumetra.desktop.in\")
    set(KIROVA_ENTRY_OUT \"\${root}/share/applications/${KIROVA_APP_ID}.desktop\")
    set(KIROVA_ENTRY_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(KIROVA_ENTRY_ICON \"${icon}\")
    set(KIROVA_APP_NAME \"${KIROVA_APP_NAME}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake\")
    message(STATUS \"Installing: \${root}/share/applications/${KIROVA_APP_ID}.desktop\")
  ")

  set(CPACK_PACKAGE_NAME lumetra PARENT_SCOPE)
  set(CPACK_PACKAGE_VERSION ${KIROVA_APP_VERSION} PARENT_SCOPE)
  set(CPACK_GENERATOR TGZ PARENT_SCOPE)
  # The archive holds opt/lumetra/…, unpacked with `tar -C /`; the entry and the link name that place.
  set(CPACK_SET_DESTDIR ON PARENT_SCOPE)
  set(CPACK_INSTALL_PREFIX /opt/lumetra PARENT_SCOPE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/lumetra PARENT_SCOPE)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF PARENT_SCOPE)
endfunction()
