# Every third-party library, located once. The Debian packages are named in scripts/deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)

# The web host's engine and the tests' fixture server: Boost.Asio and Boost.Beast,
# header-only (libboost-system's code is in the headers since 1.69).
find_package(Boost 1.74 REQUIRED)
add_library(tv_boost_asio INTERFACE)
target_link_libraries(tv_boost_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(tv_boost_asio INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)

if(TOLVAMER_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_package(benchmark QUIET)
endif()
