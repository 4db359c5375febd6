/*
 * Keeps default values in a map and refused keys in a set, both looked up by lower-cased subkey
 * under one mutex; the hive is ignored.
 */
#include "buildWindows/windows_registration/windows_registry.hpp"

#include <cerrno>
#include <system_error>

namespace ostrane::windows {

RegistryApi* system_registry() { return nullptr; }

// Folds only A to Z, so "Software\\Chromium" becomes "software\\chromium"; separators and
// non-ASCII bytes stay as given.
std::string InMemoryRegistry::key_of(std::string_view subkey) {
    std::string key(subkey);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

void InMemoryRegistry::set_default_value(RegistryHive, std::string_view subkey, const RegistryValue& value) {
    std::lock_guard lock(mutex_);
    const std::string key = key_of(subkey);
    if (denied_.contains(key)) throw std::system_error(EACCES, std::generic_category(), "registre");
    keys_[key] = value;
}

RegistryValue InMemoryRegistry::query_default_value(RegistryHive, std::string_view subkey) const {
    std::lock_guard lock(mutex_);
    const std::string key = key_of(subkey);
    if (denied_.contains(key)) throw std::system_error(EACCES, std::generic_category(), "registre");
    auto found = keys_.find(key);
    // A missing key and one that create_key left without a value both give ENOENT.
    if (found == keys_.end() || !found->second) throw std::system_error(ENOENT, std::generic_category(), "registre");
    return *found->second;
}

void InMemoryRegistry::create_key(std::string_view subkey) {
    std::lock_guard lock(mutex_);
    // try_emplace keeps the value of a key that already exists; a new key gets an empty optional.
    keys_.try_emplace(key_of(subkey));
}

void InMemoryRegistry::deny(std::string_view subkey) {
    std::lock_guard lock(mutex_);
    // A value already stored stays in keys_, but both accessors check denied_ first.
    denied_.insert(key_of(subkey));
}

}  // namespace ostrane::windows
