// Sets or unsets environment variables for the life of one scope, then puts back what was there before.
//
//   ScopedEnv env;
//   env.set("QDRANT_TIMEOUT_S", "0.5");
//   env.unset("QDRANT_URL");
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace morlisse::test_support {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // A null value here means the variable did not exist, so it is removed again and not left
        // as an empty string.
        for (const auto& [name, value] : saved_) apply(name, value);
    }

    void set(const std::string& name, const std::optional<std::string>& value) {
        // The old value must be read before apply overwrites it.
        remember(name);
        apply(name, value);
    }
    void unset(const std::string& name) { set(name, std::nullopt); }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    void remember(const std::string& name) {
        // The first saved value wins. Setting a name to "a" and then to "b" still restores what
        // stood before "a".
        if (saved_.contains(name)) return;
        const char* current = std::getenv(name.c_str());
        saved_.emplace(name, current ? std::optional<std::string>(current) : std::nullopt);
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace morlisse::test_support
