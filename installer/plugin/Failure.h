// The installer's own error: either a text for the user or the user's
// dismissal of the administrator prompt. It carries nothing else, so it is
// not a std::exception with a description of its own; the window tells it
// from every other error by its type.
#pragma once

#include <string>

namespace Driver {

class Failure {
public:
    enum class Kind { message, canceled };

    static Failure message(std::string text) { return Failure(Kind::message, std::move(text)); }
    static Failure canceled() { return Failure(Kind::canceled, {}); }

    Kind kind() const { return kind_; }
    // The text meant for the user; empty for canceled.
    const std::string& text() const { return text_; }

    bool operator==(const Failure&) const = default;

private:
    Failure(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace Driver
