#include "platform/SecretServiceStore.hpp"

#include <libsecret/secret.h>

namespace tavren::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.tavren.sdk.Credential",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

class SecretServiceStore final : public SecureStore {
 public:
  bool save(const std::string& key, const std::string& value) override {
    GError* error = nullptr;
    const std::string label = "TavrenSDK " + key;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                             nullptr, &error, "key", key.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
  }

  std::optional<std::string> read(const std::string& key) override {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return std::nullopt;
    std::string value(found);
    secret_password_free(found);
    return value;
  }

  bool remove(const std::string& key) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    const bool ok = error == nullptr;
    if (error) g_error_free(error);
    return ok;
  }
};

}  // namespace

std::shared_ptr<SecureStore> makeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace tavren::platform
