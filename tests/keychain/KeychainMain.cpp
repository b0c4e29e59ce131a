// Test main for the binaries that use the real Secret Service store: no store
// is installed, so the library makes its Secret Service one. With the probe
// variable set, the binary runs that probe instead (as a child of a test).
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "StoreProbe.hpp"

int main(int argc, char** argv) {
  // A GLib critical means libsecret or GLib was misused: fail at once.
  g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL);
  if (const char* probe = std::getenv(tavren::test::kProbeVariable)) return tavren::test::runStoreProbe(probe);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
