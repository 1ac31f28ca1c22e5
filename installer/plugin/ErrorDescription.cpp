#include "plugin/ErrorDescription.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "plugin/Failure.h"
#include "plugin/StagingError.h"

namespace Driver {
namespace {

// The system's reason, as a sentence's tail: "Permission denied".
std::string reasonOf(const std::error_code& code) {
    std::string reason = code.message();
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    if (reason.empty()) reason = "Unknown error " + std::to_string(code.value());
    return reason;
}

std::string inQuotes(const std::string& item) { return "\u201C" + item + "\u201D"; }

std::string describeStaging(const StagingError& error) {
    const std::string reason = reasonOf(error.code());
    switch (error.step()) {
        case StagingError::Step::createFolder:
            return "Could not create a temporary folder in " + inQuotes(error.item()) + ": " + reason + ".";
        case StagingError::Step::copyBundle:
            return "Could not copy " + inQuotes(error.item()) + " to the temporary folder: " + reason + ".";
    }
    return reason + ".";
}

// A file error from anywhere else: the step is not known, the item is.
std::string describeFile(const std::filesystem::filesystem_error& error) {
    const std::string reason = reasonOf(error.code());
    const std::filesystem::path& item = error.path1();
    if (item.empty()) return "A file operation failed: " + reason + ".";
    const std::string name = item.has_filename() ? item.filename().string() : item.string();
    return "A file operation on " + inQuotes(name) + " failed: " + reason + ".";
}

}  // namespace

std::string errorDescription(const std::exception& error) {
    if (const auto* staging = dynamic_cast<const StagingError*>(&error)) return describeStaging(*staging);
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return describeFile(*file);
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return "The operation failed: " + reasonOf(system->code()) + ".";
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "There was not enough memory to finish the operation.";
    }
    // Any other error says what it can; the library's text is the only one.
    const std::string text = error.what();
    return text.empty() ? "The operation failed for an unknown reason." : text;
}

std::optional<std::string> failureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        if (failure.kind() == Failure::Kind::canceled) return std::nullopt;
        return failure.text();
    } catch (const std::exception& other) {
        return errorDescription(other);
    } catch (...) {
        // Nothing the operations call throws anything else; should it happen,
        // the user must still learn that it failed.
        return "The operation failed for an unknown reason.";
    }
}

}  // namespace Driver
