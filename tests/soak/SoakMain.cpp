// The soak binary: the tests with an in-memory secure store, or the child
// process of the exit test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "soak/AddressSanitizer.hpp"
#include "soak/ExitChild.hpp"
#include "tavren/platform/SecureStore.hpp"

#ifdef TAVREN_SOAK_ASAN
// A smaller quarantine of freed memory, so that resident memory settles early
// in the run and the growth check measures the library, not the sanitizer.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
#endif

int main(int argc, char** argv) {
  tavren::platform::installSecureStore(std::make_shared<tavren::platform::MemorySecureStore>());
  if (argc > 1 && std::strcmp(argv[1], tavren::test::kExitChildFlag) == 0)
    return tavren::test::runExitChild(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
