// Errors as values. Every layer of the engine reports failure through Status or
// Result<T>; nothing throws across a layer. The message is Chinese and complete
// enough to show to the user as it stands (it names the file and, where it
// helps, the sheet or the position in the file).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace cj {

enum class ErrorCode {
    NotFound,     // a file, sheet, field or record that is not there
    Unreadable,   // the file exists but cannot be read (permissions, I/O)
    BadFormat,    // not a workbook we can read, or a damaged one
    Encrypted,    // a password-protected (encrypted) workbook
    TooLarge,     // a count or size beyond what we accept
    WriteFailed,  // a file could not be written; the old one is unchanged
    Query,        // an SQL statement that failed
    Invalid,      // an argument or setting that makes no sense
};

struct Error {
    ErrorCode code;
    std::string message;
};

class Status {
  public:
    Status() = default;
    Status(Error e) : error_(std::move(e)), ok_(false) {}  // NOLINT: implicit on purpose
    static Status Ok() { return {}; }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const {
        assert(!ok_);
        return error_;
    }

  private:
    Error error_{ErrorCode::Invalid, {}};
    bool ok_ = true;
};

template <class T>
class Result {
  public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Error e) : v_(std::move(e)) {}      // NOLINT: implicit on purpose
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Error& error() const { return std::get<1>(v_); }
    Status status() const { return ok() ? Status() : Status(error()); }

  private:
    std::variant<T, Error> v_;
};

}  // namespace cj
