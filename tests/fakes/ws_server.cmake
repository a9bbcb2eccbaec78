# The fake realtime WebSocket server, for the tests and benchmarks that
# include this file. It borrows the test certificate authority of the other
# fakes (vornask_fakes).
if(NOT TARGET vornask_fake_ws)
  find_package(OpenSSL REQUIRED)
  add_library(vornask_fake_ws STATIC ${CMAKE_SOURCE_DIR}/tests/fakes/ws_server.cpp)
  target_include_directories(vornask_fake_ws PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(vornask_fake_ws PUBLIC vornask_fakes OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
