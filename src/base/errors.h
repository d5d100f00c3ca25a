// Ordinary errors of the system. All derive from tavix::Error (a
// std::runtime_error); each carries the kind name shown in the worker's error
// lines, modelled on the host runtime's error names.
#pragma once

#include <stdexcept>
#include <string>

namespace tavix {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string kind = "Exception")
        : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

// A missing key in a reply or record.
struct KeyError : Error {
    explicit KeyError(const std::string& key) : Error("'" + key + "'", "KeyError") {}
};

// A value of the wrong kind or an unusable text (a number that is no number).
struct ValueError : Error {
    explicit ValueError(const std::string& m) : Error(m, "ValueError") {}
};

struct TypeError : Error {
    explicit TypeError(const std::string& m) : Error(m, "TypeError") {}
};

struct IndexError : Error {
    explicit IndexError(const std::string& m) : Error(m, "IndexError") {}
};

// A file or folder that cannot be read or written.
struct OSError : Error {
    explicit OSError(const std::string& m) : Error(m, "OSError") {}
};

// A request that could not be sent or completed.
struct ConnectionError : Error {
    explicit ConnectionError(const std::string& m) : Error(m, "ConnectionError") {}
};

// A text that is not JSON.
struct JSONDecodeError : Error {
    explicit JSONDecodeError(const std::string& m) : Error(m, "JSONDecodeError") {}
};

// A wait with a limit that ran out.
struct TimeoutError : Error {
    explicit TimeoutError(const std::string& m) : Error(m, "TimeoutException") {}
};

// The kind name of any std::exception, for the worker's error lines.
std::string error_kind(const std::exception& e);

}  // namespace tavix
