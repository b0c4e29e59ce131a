# Libraries of the loopback HTTPS backend in tavren_test_support: OpenSSL and
# cpp-httplib. Debian's libcpp-httplib is a compiled library built with
# OpenSSL (and zlib, brotli); its header must be compiled with the same
# CPPHTTPLIB_* definitions, which its pkg-config file carries.
find_package(OpenSSL 3.0 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB IMPORTED_TARGET cpp-httplib)
if(CPP_HTTPLIB_FOUND)
  target_link_libraries(tavren_test_support PUBLIC PkgConfig::CPP_HTTPLIB)
  if(NOT CPP_HTTPLIB_CFLAGS_OTHER MATCHES "CPPHTTPLIB_OPENSSL_SUPPORT")
    message(FATAL_ERROR "cpp-httplib was built without OpenSSL; the test backend needs HTTPS")
  endif()
else()
  # A header-only cpp-httplib.
  find_path(CPP_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  target_include_directories(tavren_test_support SYSTEM PUBLIC ${CPP_HTTPLIB_INCLUDE_DIR})
  target_compile_definitions(tavren_test_support PUBLIC CPPHTTPLIB_OPENSSL_SUPPORT)
endif()
target_link_libraries(tavren_test_support PUBLIC OpenSSL::SSL OpenSSL::Crypto CURL::libcurl)
