#pragma once

namespace tavren::platform {

class CachedSecureStore;
class HttpClient;

/// The library's exit and fork handlers, all of them, registered together
/// once by install(), in the order ProcessHooks.cpp writes them. Whatever a
/// handler acts on calls install() (or attach()) before it starts a thread or
/// takes a lock that a handler takes.
class ProcessHooks {
 public:
  /// Registers every handler; later calls do nothing.
  static void install();
  /// Installs, then lets the handlers stop `client`'s worker at exit and
  /// carry its lock across fork().
  static void attach(HttpClient& client);
  /// Installs, then lets the exit handler close `store`.
  static void attach(CachedSecureStore& store);

 private:
  static void atExit();
  static void beforeFork();
  static void afterForkInParent();
  static void afterForkInChild();
};

}  // namespace tavren::platform
