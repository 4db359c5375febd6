// The part of the Windows registry that the native-host registration uses, behind an interface of our own: the
// default (unnamed) value of a key under the user's hive, set and queried with its type. The system registry
// backend exists only in a Windows build; `InMemoryRegistry` stands in for it everywhere else and in tests.
//
//   InMemoryRegistry registry;
//   registry.set_default_value(RegistryHive::current_user, "Software\\Chromium\\...", {path, RegistryValueType::sz});
//   RegistryValue value = registry.query_default_value(RegistryHive::current_user, "software\\chromium\\...");
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrane::windows {

enum class RegistryHive { current_user };

// The value types, numbered as Windows numbers them (REG_SZ is 1, REG_EXPAND_SZ 2).
enum class RegistryValueType : std::uint32_t { sz = 1, expand_sz = 2, binary = 3, dword = 4, multi_sz = 7 };

struct RegistryValue {
    std::string data;  // UTF-8
    RegistryValueType type = RegistryValueType::sz;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class RegistryApi {
public:
    virtual ~RegistryApi() = default;
    // Creates the key (or opens it) with the right to set values, and sets its default value.
    // Throws std::system_error.
    virtual void set_default_value(RegistryHive hive, std::string_view subkey, const RegistryValue& value) = 0;
    // Opens the key for reading and queries its default value and the value's type. Throws std::system_error when
    // the key or its value cannot be opened or read.
    virtual RegistryValue query_default_value(RegistryHive hive, std::string_view subkey) const = 0;
};

// The system registry, or nullptr where there is none (every build but Windows).
RegistryApi* system_registry();

// Keys compared as Windows compares them, ignoring letter case.
class InMemoryRegistry final : public RegistryApi {
public:
    void set_default_value(RegistryHive hive, std::string_view subkey, const RegistryValue& value) override;
    RegistryValue query_default_value(RegistryHive hive, std::string_view subkey) const override;

    // A key that exists without a default value.
    void create_key(std::string_view subkey);
    // Every later access to the key fails with "access denied".
    void deny(std::string_view subkey);

private:
    static std::string key_of(std::string_view subkey);

    mutable std::mutex mutex_;
    std::map<std::string, std::optional<RegistryValue>> keys_;
    std::set<std::string> denied_;
};

}  // namespace ostrane::windows
