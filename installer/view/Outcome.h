// The result of the last install or remove action, which the window shows as
// its result line.
#pragma once

#include <string>
#include <utility>

namespace InstallerView {

class Outcome {
public:
    enum class Kind {
        installed,
        removed,
        failed,
        // The command installed the plug-in, but the audio server did not
        // publish the microphone in time.
        installedNotPublished,
        // The command removed the plug-in, but the audio server still
        // publishes the microphone.
        removedStillShown,
    };

    static Outcome installed() { return Outcome(Kind::installed, {}); }
    static Outcome removed() { return Outcome(Kind::removed, {}); }
    static Outcome installedNotPublished() { return Outcome(Kind::installedNotPublished, {}); }
    static Outcome removedStillShown() { return Outcome(Kind::removedStillShown, {}); }
    // The message is meant for the user and shown verbatim.
    static Outcome failed(std::string message) { return Outcome(Kind::failed, std::move(message)); }

    Kind kind() const { return kind_; }
    // Empty unless failed.
    const std::string& message() const { return message_; }

    // The same case and, for failed, equal messages.
    bool operator==(const Outcome&) const = default;

private:
    Outcome(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

}  // namespace InstallerView
