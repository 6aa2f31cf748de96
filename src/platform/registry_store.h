#pragma once
// The program's registry: a small key-value file beside the program. Keys are paths such as
// "\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers"; each key holds named
// values that are texts or integers. Key paths are matched without regard to ASCII case and a
// leading backslash, as the system's registry matches them; value names match exactly.
//
// Every change re-reads the file under an advisory lock and replaces it atomically, so two
// programs writing at once lose nothing and a crash never leaves half a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenby {

class RegistryStore {
 public:
  using Value = std::variant<std::string, std::int64_t>;

  explicit RegistryStore(std::filesystem::path file);

  // The store of the running program: "registry.json" in the program folder.
  static std::filesystem::path defaultFile(const std::filesystem::path& programFolder);

  const std::filesystem::path& file() const { return file_; }

  bool keyExists(std::string_view key) const;
  // Creates an empty key when missing; false when the file cannot be written.
  bool createKey(std::string_view key);

  std::optional<Value> read(std::string_view key, std::string_view name) const;
  // A text value; nullopt when missing or not a text.
  std::optional<std::string> readString(std::string_view key, std::string_view name) const;
  std::optional<std::int64_t> readInteger(std::string_view key, std::string_view name) const;

  // Writes the value, creating the key when missing. Throws std::runtime_error when the
  // file cannot be written.
  void writeString(std::string_view key, std::string_view name, std::string_view value);
  void writeInteger(std::string_view key, std::string_view name, std::int64_t value);
  // True when the value existed and is gone.
  bool deleteValue(std::string_view key, std::string_view name);

 private:
  std::filesystem::path file_;
  void write(std::string_view key, std::string_view name, const Value& value);
};

}  // namespace quenby
