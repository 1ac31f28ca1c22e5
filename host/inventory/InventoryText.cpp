/*
 * Prints the gathered inventory as indented text, one fact to a line, going down from plug-in to
 * device to stream. Each property passes through a small formatter built on one helper, which puts
 * the error in place of the value when the read failed, so a bad property costs one entry and the
 * walk goes on. The finished strings go to a small writer that owns the indentation and the value
 * column. Nothing here asks a plug-in for anything; it works from the inventory alone.
 */
#include "inventory/InventoryText.h"

#include <iomanip>
#include <ostream>
#include <sstream>

#include "inventory/FormatText.h"
#include "text/FourCharCode.h"
#include "text/Printable.h"

namespace halhost {
namespace {

// Width shared by the indentation and the label together, so that values line up whatever the
// depth.
constexpr int kLabelWidth = 34;

// The value, or the error the plug-in answered instead.
template <typename T, typename Show>
std::string shown(const PropertyValue<T>& property, Show show) {
    // The status is tested first because a failed read leaves no meaningful value; the formatter
    // passed in runs only on a successful one.
    if (!property.ok()) return "error " + statusText(property.status);
    return show(property.value);
}

std::string text(const PropertyValue<std::string>& property) {
    return shown(property, [](const std::string& value) { return printable(value); });
}
std::string code(const PropertyValue<UInt32>& property) {
    return shown(property, [](UInt32 value) { return fourCharCode(value); });
}
// The unit is joined to the value inside the formatter, so an error is printed without it: 512
// with " frames" gives "512 frames", a failure just the error.
std::string number(const PropertyValue<UInt32>& property, const char* unit = "") {
    return shown(property, [unit](UInt32 value) { return std::to_string(value) + unit; });
}
// Any nonzero value counts as yes, not only 1.
std::string yesNo(const PropertyValue<UInt32>& property) {
    return shown(property, [](UInt32 value) { return std::string(value != 0 ? "yes" : "no"); });
}
std::string ids(const PropertyValue<std::vector<AudioObjectID>>& property) {
    return shown(property, [](const std::vector<AudioObjectID>& list) {
        // An empty list is a successful answer and gets its own word, which keeps it apart from an
        // error and from a blank value.
        if (list.empty()) return std::string("none");
        std::string joined;
        // The separator goes in front of every entry but the first: 3 and 5 become "3, 5".
        for (const auto id : list) joined += (joined.empty() ? "" : ", ") + std::to_string(id);
        return joined;
    });
}
std::string direction(const PropertyValue<UInt32>& property) {
    return shown(property, [](UInt32 value) {
        // A value without a known name is still printed, as its number.
        return directionName(value).value_or(std::to_string(value));
    });
}
// Falls back to the scope's four-character code, so a scope without a name still gets a label.
std::string scopeLabel(AudioObjectPropertyScope scope) {
    return scopeName(scope).value_or(fourCharCode(scope));
}

// Writes lines at a given depth, two spaces to a level. It keeps a reference to the stream, which
// therefore has to outlive it.
class Tree {
public:
    explicit Tree(std::ostream& out) : out_(out) {}
    void line(int depth, const std::string& text) { out_ << std::string(static_cast<size_t>(depth) * 2, ' ') << text << '\n'; }
    void fact(int depth, const std::string& label, const std::string& value) {
        std::ostringstream padded;
        // The label's width shrinks by what the indentation takes: at depth 1 it is 2 spaces and
        // 32 characters, at depth 3 it is 6 and 28, so with the separating space the value follows
        // 35 characters either way. A longer label is not cut but pushes its value to the right.
        padded << std::left << std::setw(kLabelWidth - depth * 2) << label << ' ' << value;
        line(depth, padded.str());
    }
    void formats(int depth, const std::string& label,
                 const PropertyValue<std::vector<AudioStreamRangedDescription>>& property) {
        if (!property.ok() || property.value.empty()) {
            // Reached with an error or an empty list; the helper picks the error itself, so the
            // formatter only has to cover the empty case.
            fact(depth, label, shown(property, [](const auto&) { return std::string("none"); }));
            return;
        }
        for (size_t i = 0; i < property.value.size(); ++i) {
            const auto& ranged = property.value[i];
            std::string value = formatText(ranged.mFormat);
            // The range is added only when it says more than the format does. A 48000 format with
            // a range of 48000 to 48000 prints no range; with 44100 to 96000 it does.
            if (ranged.mSampleRateRange.mMinimum != ranged.mFormat.mSampleRate ||
                ranged.mSampleRateRange.mMaximum != ranged.mFormat.mSampleRate) {
                value += " (rates " + rateRangeText(ranged.mSampleRateRange) + ")";
            }
            // Only the first format carries the label; the blank label of the others is padded
            // too, so they line up below it.
            fact(depth, i == 0 ? label : "", value);
        }
    }

private:
    std::ostream& out_;
};

void printStream(Tree& tree, const StreamInventory& stream) {
    tree.line(2, "stream " + std::to_string(stream.id) + " (" + direction(stream.direction) + ")");
    tree.fact(3, "terminal type", code(stream.terminalType));
    tree.fact(3, "starting channel", number(stream.startingChannel));
    const auto format = [](const PropertyValue<AudioStreamBasicDescription>& property) {
        return shown(property, [](const AudioStreamBasicDescription& value) { return formatText(value); });
    };
    tree.fact(3, "virtual format", format(stream.virtualFormat));
    tree.fact(3, "physical format", format(stream.physicalFormat));
    tree.formats(3, "available virtual formats", stream.availableVirtualFormats);
    tree.formats(3, "available physical formats", stream.availablePhysicalFormats);
}

void printDevice(Tree& tree, const DeviceInventory& device) {
    tree.line(1, "device " + std::to_string(device.id) + " \"" + text(device.name) + "\"");
    tree.fact(2, "manufacturer", text(device.manufacturer));
    tree.fact(2, "UID", text(device.uid));
    tree.fact(2, "model UID", text(device.modelUID));
    tree.fact(2, "class", code(device.classID));
    tree.fact(2, "transport type", code(device.transportType));
    tree.fact(2, "hidden", yesNo(device.hidden));
    tree.fact(2, "can be default", yesNo(device.canBeDefault));
    tree.fact(2, "can be system default", yesNo(device.canBeDefaultSystem));
    tree.fact(2, "running", yesNo(device.running));
    tree.fact(2, "clock domain", code(device.clockDomain));
    tree.fact(2, "zero time stamp period", number(device.zeroTimeStampPeriod, " frames"));
    tree.fact(2, "nominal sample rate",
              shown(device.nominalSampleRate, [](Float64 rate) { return sampleRateText(rate); }));
    tree.fact(2, "available sample rates", shown(device.availableSampleRates, [](const auto& ranges) {
                  if (ranges.empty()) return std::string("none");
                  std::string joined;
                  for (const auto& range : ranges) joined += (joined.empty() ? "" : ", ") + rateRangeText(range);
                  return joined;
              }));
    // The scope becomes part of the label, since the same three facts repeat for each scope.
    for (const auto& scope : device.scopes) {
        tree.fact(2, scopeLabel(scope.scope) + " latency", number(scope.latency, " frames"));
        tree.fact(2, scopeLabel(scope.scope) + " safety offset", number(scope.safetyOffset, " frames"));
        tree.fact(2, scopeLabel(scope.scope) + " streams", ids(scope.streams));
    }
    for (const auto& stream : device.streams) printStream(tree, stream);
}

}  // namespace

void printInventoryText(std::ostream& out, const std::vector<PlugInInventory>& plugIns) {
    Tree tree(out);
    for (size_t i = 0; i < plugIns.size(); ++i) {
        const auto& plugIn = plugIns[i];
        // A blank line separates plug-ins, with none before the first or after the last.
        if (i > 0) out << '\n';
        tree.line(0, "plug-in " + printable(plugIn.bundle.string()));
        tree.fact(1, "manufacturer", text(plugIn.manufacturer));
        tree.fact(1, "devices", ids(plugIn.deviceList));
        for (const auto& device : plugIn.devices) printDevice(tree, device);
    }
    out.flush();
}

}  // namespace halhost
