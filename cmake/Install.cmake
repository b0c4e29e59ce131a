include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS TavrenSDK EXPORT TavrenSDKTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/tavren DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TavrenSDKTargets
  NAMESPACE TavrenSDK::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)
configure_package_config_file(cmake/TavrenSDKConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)
