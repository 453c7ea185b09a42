# cmake --install: the programs, modules and extension libraries in one
# folder under the prefix, as in the build's bin/, so that a program finds
# its modules and libraries beside itself ($ORIGIN) wherever the prefix is.
set(TOVRA_INSTALL_DIR bin CACHE STRING "The folder below the prefix that takes the programs and modules")

set(_tovra_installed
  TovraSrv tovra-reg zqreg tovra-send tvrrun tovra-cpl tovra-rule-edit   # programs
  ZQRep ZQScript Schedule ScheduleDlg TovraPkg tovra-platform-events      # shared libraries
  Receiver Marvold Qpm ReceptionLog DiagnosticLog)                        # plug-in modules
foreach(_target ${_tovra_installed})
  if(TARGET ${_target})
    install(TARGETS ${_target} RUNTIME DESTINATION ${TOVRA_INSTALL_DIR} LIBRARY DESTINATION ${TOVRA_INSTALL_DIR})
  endif()
endforeach()
# The package library is also the script extension TovraPkg.so.
install(CODE "file(CREATE_LINK libTovraPkg.so \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TOVRA_INSTALL_DIR}/TovraPkg.so\" SYMBOLIC)")
