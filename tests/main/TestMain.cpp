// Test main for every suite except the keychain one: the library's secure
// store is an in-memory one, so tests never touch a real keyring.
#include <gtest/gtest.h>

#include <memory>

#include "tavren/platform/SecureStore.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
  return RUN_ALL_TESTS();
}
