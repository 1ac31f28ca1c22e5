// The installer window's accessibility tree as a screen reader walks it:
// one line per object it can reach, "Role "name" [states]", in reading order.
#pragma once

#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>

#include <string>
#include <vector>

namespace qvtest {

inline std::string roleName(QAccessible::Role role) {
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? key : std::to_string(role);
}

// The states a reader of this window hears.
inline std::string statesOf(const QAccessible::State& state) {
    std::string states;
    const auto add = [&states](bool on, const char* name) {
        if (!on) return;
        if (!states.empty()) states += ' ';
        states += name;
    };
    add(state.disabled, "disabled");
    add(state.focusable, "focusable");
    add(state.focused, "focused");
    add(state.defaultButton, "default");
    add(state.busy, "busy");
    return states;
}

inline std::string describe(QAccessibleInterface* node) {
    std::string text = roleName(node->role()) + " \"" + node->text(QAccessible::Name).toStdString() + "\"";
    const std::string states = statesOf(node->state());
    return states.empty() ? text : text + " [" + states + "]";
}

// What a screen reader can reach, in reading order: every object that is not
// hidden, one line each, indented by its depth.
inline void walk(QAccessibleInterface* node, int depth, std::vector<std::string>& lines) {
    if (node->state().invisible) return;
    lines.push_back(std::string(2 * depth, ' ') + describe(node));
    for (int index = 0; index < node->childCount(); ++index) walk(node->child(index), depth + 1, lines);
}

inline std::vector<std::string> treeOf(QWidget* window) {
    std::vector<std::string> lines;
    walk(QAccessible::queryAccessibleInterface(window), 0, lines);
    return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& each : lines) text += each + "\n";
    return text;
}

}  // namespace qvtest
