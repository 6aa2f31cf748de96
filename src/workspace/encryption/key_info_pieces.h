#pragma once
// The pieces the bid's key-information and bookmark files are joined from. Values go between
// the pieces as they stand, without JSON escaping, as the files have always been written; a
// value that cannot stand there unescaped (a double quote, a backslash or a control character)
// would make the file unreadable or change what it says, so it is refused instead.
#include <stdexcept>
#include <string>

namespace quenby {

class UnsafeValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value itself when it may go between two quotes of the files unescaped; otherwise throws
// UnsafeValueError naming `what` and the value.
const std::string& RawValue(const std::string& value, const char* what);

// Suffix s(i) of volume i (from 1) of a split archive: ".z0" + i below 10, ".z" + i from 10.
std::string VolumeSuffix(int i);
// t(i): s(i) without its "z" (".01", ..., ".10", ...), for the encrypted volumes.
std::string EncryptedVolumeSuffix(int i);

// MD5 (32 lower-case hex digits) of the CP936 bytes of the bid id followed by "20" for the bid
// package or "10" for the backup package.
std::string BidForIdHash(const std::string& bidForId, bool backup);

// MD5 of a file's contents as GetFileHashMD5 gives it; throws std::runtime_error naming the
// file when it cannot be read, so that no entry goes out with an empty hash.
std::string FileHash(const std::string& path);

// The file name of a path (the part after the last "/").
std::string FileNameOf(const std::string& path);

}  // namespace quenby
