# The Debian packages (scripts/package): velmora-pdv, the program with its
# read-only data under share/velmora-pdv (found relative to the executable, see
# util/PastasPrograma.h), and velmora-pdv-simuladores, the local stand-ins that
# scripts/run starts or loads. Nothing installed names the build tree.
include(GNUInstallDirs)

set(PDV_DADOS ${CMAKE_INSTALL_DATADIR}/velmora-pdv)

install(TARGETS velmora_pdv_main RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programa)
install(PROGRAMS packaging/velmora-pdv-installdb DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programa)
install(FILES src/app/VelmoraPDV.padrao.ini src/sale/ui/resources/pdv.png
        DESTINATION ${PDV_DADOS} COMPONENT programa)
install(DIRECTORY src/fiscal/nfce/schemas/ DESTINATION ${PDV_DADOS}/nfce/schemas COMPONENT programa)
install(FILES src/fiscal/nfce/qrcode-urls.json src/fiscal/nfce/nfce-servicos.json
        DESTINATION ${PDV_DADOS}/nfce COMPONENT programa)
file(GLOB PDV_SQL_INSTALACAO CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/db/install/*.sql)
file(GLOB PDV_SQL_DEMO CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/db/demo/*.sql)
install(FILES ${PDV_SQL_INSTALACAO} DESTINATION ${PDV_DADOS}/sql/install COMPONENT programa)
install(FILES ${PDV_SQL_DEMO} DESTINATION ${PDV_DADOS}/sql/demo COMPONENT programa)
# the installation scripts include it from the folder above (\ir ../validabanco.sql)
install(FILES src/db/validabanco.sql DESTINATION ${PDV_DADOS}/sql COMPONENT programa)
install(FILES packaging/velmora-pdv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programa)
install(FILES packaging/velmora-pdv.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT programa)

# man pages are shipped compressed, without a time stamp inside
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/velmora-pdv.1.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/velmora-pdv.1 > ${CMAKE_BINARY_DIR}/velmora-pdv.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/velmora-pdv.1)
add_custom_target(velmora_pdv_man ALL DEPENDS ${CMAKE_BINARY_DIR}/velmora-pdv.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/velmora-pdv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programa)

# the simulators: the programs on the PATH, the libraries the terminal loads by
# path ([TEF] biblioteca, pdv.pdvsatdll) in a private folder
install(TARGETS sefaz_sim psp-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simuladores)
install(TARGETS pgwebsim satsim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmora-pdv COMPONENT simuladores)
install(FILES sim/tef/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-pdv-simuladores RENAME tef.md COMPONENT simuladores)
install(FILES sim/sat/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-pdv-simuladores RENAME sat.md COMPONENT simuladores)
install(FILES sim/psp/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-pdv-simuladores RENAME psp.md COMPONENT simuladores)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-pdv)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora <suporte@velmora.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Checkout terminal (PDV) with NFC-e over PostgreSQL")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/pacotes)
# debug information names the build tree
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programa simuladores)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_PROGRAMA_PACKAGE_NAME velmora-pdv)
set(CPACK_COMPONENT_PROGRAMA_DESCRIPTION
  "Checkout terminal (PDV) with NFC-e over PostgreSQL\n"
  "Sale screen driven from the keyboard, payments (cash, card, PIX), NFC-e or SAT\n"
  "documents and cash sessions, over the terminal's own PostgreSQL database.")
# loaded at run time, so the library scan cannot see them: the windowing
# plugins, psql for velmora-pdv-installdb, a font for the screen and receipts
set(CPACK_DEBIAN_PROGRAMA_PACKAGE_DEPENDS "qt6-qpa-plugins, postgresql-client, fonts-dejavu-core")
set(CPACK_DEBIAN_PROGRAMA_PACKAGE_SUGGESTS "velmora-pdv-simuladores, postgresql")

set(CPACK_DEBIAN_SIMULADORES_PACKAGE_NAME velmora-pdv-simuladores)
set(CPACK_COMPONENT_SIMULADORES_DESCRIPTION
  "Local simulators for VelmoraPDV: tax authority, PIX, card, SAT\n"
  "sefaz-sim (NFC-e web services), psp-sim (PIX provider), the PayGo Web client\n"
  "library simulator and the SAT emulator library, for demos and training.")

include(CPack)
