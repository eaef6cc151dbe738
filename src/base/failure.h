// The program's one family of failures. A Failure carries a message; callers that can go on
// catch it and print their own ERROR or WARNING line, the driver prints "\nERROR: %s\n".
#pragma once

#include <stdexcept>
#include <string>

namespace mirel {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A lookup that found nothing; callers test for this kind.
class NotFound : public Failure {
public:
    explicit NotFound(const std::string& message) : Failure(message) {}
};

// Raised by the parsers to abort a parse after its positioned report.
class ParseFailure : public Failure {
public:
    explicit ParseFailure(const std::string& message) : Failure(message) {}
};

// Ends the run with the given exit code (after the driver's end-of-run handling where stated).
class ExitRequest : public std::exception {
public:
    explicit ExitRequest(int code) : code_(code) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return "exit"; }

private:
    int code_;
};

}  // namespace mirel
