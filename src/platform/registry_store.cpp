/*
 * Keeps the registry as one JSON object whose members are key paths and whose values are objects
 * of named values. Each read loads the whole file afresh without locking. Each change takes the
 * sibling ".lock" file, reloads, edits and writes the file back through writeFileAtomically. A
 * missing, unparsable or non-object file reads as an empty registry, so the first write starts a
 * fresh one. Stored key names keep the spelling of the call that first created them.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/ascii.h"
#include "common/json.h"
#include "platform/atomic_file.h"

namespace quenby {

namespace {

// "\Software\X" and "software\x\" name the same key.
std::string normalKey(std::string_view key) {
  // Lowercases ASCII letters only and strips every leading and trailing backslash, so
  // "\\Software\\X\\" becomes "software\\x".
  std::string out = common::asciiLower(key);
  while (!out.empty() && out.front() == '\\') out.erase(out.begin());
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

common::Json load(const std::filesystem::path& file) {
  auto text = readWholeFile(file);
  if (!text) return common::Json::object();
  try {
    common::Json j = common::Json::parse(*text);
    if (j.isObject()) return j;
  } catch (const common::JsonError&) {
  }
  return common::Json::object();
}

const common::Json* findKey(const common::Json& root, std::string_view key) {
  std::string want = normalKey(key);
  // A linear scan is needed because stored names keep their original case. If two members
  // normalise alike, the first in member order wins.
  for (const auto& [name, value] : root.members())
    if (normalKey(name) == want) return &value;
  return nullptr;
}

common::Json* findKey(common::Json& root, std::string_view key) {
  // Reuses the const search and casts the result back, since root itself came in non-const.
  return const_cast<common::Json*>(findKey(static_cast<const common::Json&>(root), key));
}

// Holds an advisory lock on a sibling file while the store is read, changed and replaced.
class WriteLock {
 public:
  explicit WriteLock(const std::filesystem::path& file) {
    std::filesystem::path lockFile = file;
    lockFile += ".lock";
    // If the lock file cannot be opened, fd_ stays -1 and the change goes ahead without holding a
    // lock.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      // flock is retried only on EINTR. Closing fd_ in the destructor releases the lock.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;
};

void save(const std::filesystem::path& file, const common::Json& root) { writeFileAtomically(file, root.dump()); }

}  // namespace

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path RegistryStore::defaultFile(const std::filesystem::path& programFolder) {
  return programFolder / "registry.json";
}

bool RegistryStore::keyExists(std::string_view key) const {
  // Reads without taking the lock.
  common::Json root = load(file_);
  return findKey(root, key) != nullptr;
}

bool RegistryStore::createKey(std::string_view key) {
  try {
    WriteLock lock(file_);
    common::Json root = load(file_);
    // An existing key, in any case spelling, is left as it is and counts as success.
    if (findKey(root, key)) return true;
    root.set(std::string(key), common::Json::object());
    save(file_, root);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<RegistryStore::Value> RegistryStore::read(std::string_view key, std::string_view name) const {
  common::Json root = load(file_);
  const common::Json* k = findKey(root, key);
  if (!k || !k->isObject()) return std::nullopt;
  // Value names are looked up exactly as stored, without normalising.
  const common::Json* v = k->member(name);
  if (!v) return std::nullopt;
  if (v->isString()) return Value(v->stringValue());
  if (v->isNumber()) {
    try {
      // Numbers are read back through their text form. One outside the int64 range makes stoll
      // throw and reads as missing.
      return Value(static_cast<std::int64_t>(std::stoll(v->stringValue())));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> RegistryStore::readString(std::string_view key, std::string_view name) const {
  auto v = read(key, name);
  if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
  return std::get<std::string>(*v);
}

std::optional<std::int64_t> RegistryStore::readInteger(std::string_view key, std::string_view name) const {
  auto v = read(key, name);
  if (!v || !std::holds_alternative<std::int64_t>(*v)) return std::nullopt;
  return std::get<std::int64_t>(*v);
}

void RegistryStore::write(std::string_view key, std::string_view name, const Value& value) {
  WriteLock lock(file_);
  common::Json root = load(file_);
  common::Json* k = findKey(root, key);
  // A missing key is created under the spelling the caller gave. set returns a reference to the
  // stored member, which k then points at.
  if (!k) k = &root.set(std::string(key), common::Json::object());
  if (std::holds_alternative<std::string>(value))
    k->set(name, common::Json(std::get<std::string>(value)));
  else
    k->set(name, common::Json(static_cast<long long>(std::get<std::int64_t>(value))));
  save(file_, root);
}

void RegistryStore::writeString(std::string_view key, std::string_view name, std::string_view value) {
  write(key, name, Value(std::string(value)));
}

void RegistryStore::writeInteger(std::string_view key, std::string_view name, std::int64_t value) {
  write(key, name, Value(value));
}

bool RegistryStore::deleteValue(std::string_view key, std::string_view name) {
  WriteLock lock(file_);
  common::Json root = load(file_);
  common::Json* k = findKey(root, key);
  // A missing key, a key that is not an object, or an absent name returns false without rewriting
  // the file.
  if (!k || !k->isObject() || !k->erase(name)) return false;
  save(file_, root);
  return true;
}

}  // namespace quenby
