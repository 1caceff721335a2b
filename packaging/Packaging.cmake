# Install layout and the Debian package.
include(GNUInstallDirs)

install(TARGETS norvex-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET norvex)
    install(TARGETS norvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(TARGET norvex_webview)
        # The program looks for it in ../lib/norvex beside its own folder.
        install(TARGETS norvex_webview LIBRARY DESTINATION lib/norvex)
    endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvex.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.norvex.Norvex.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvex-cli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# `norvex-cli serve` under systemd: the user unit and the template for a dedicated user;
# the Prometheus examples as documentation.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/norvex.service
        DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/norvex@.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/prometheus.yml
              ${PROJECT_SOURCE_DIR}/packaging/prometheus/norvex-rules.yml
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/prometheus)
foreach(size 16 22 24 32 48 64 128 256)
    set(icon ${PROJECT_SOURCE_DIR}/packaging/icons/norvex-${size}.png)
    if(EXISTS ${icon})
        install(FILES ${icon} RENAME norvex.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR "Norvex")
set(CPACK_PACKAGE_CONTACT "Norvex developers <dev@norvex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Toolbox for website owners")
set(CPACK_PACKAGE_DESCRIPTION
    "Search-engine inclusion and backlink counts with a background monitor, site rank
data, visitor trends, live statistics, whois, IP lookup, ping with a server monitor
and MD5, in a tray program and on the command line.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.norvex.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own button texts (OK, Cancel) come from its Chinese catalogue; the web page
# panel's view is loaded through QML at run time, libcurl on the first transfer (no
# library link shows either).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, ca-certificates, \
qt6-translations-l10n, qml6-module-qtwebengine, qml6-module-qtquick, \
qml6-module-qtqml-workerscript, libmaxminddb0, libcurl4, libpsl5, publicsuffix")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
