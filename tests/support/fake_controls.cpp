#include "tests/support/fake_controls.h"

#include "platform/foundation/RunLoop.h"

namespace fake_controls {

namespace {
std::string flag(bool value) { return value ? "true" : "false"; }
}  // namespace

void CallLog::add(const std::string &control, const std::string &call) {
    calls_.push_back(control + "." + call + (foundation::isMainThread() ? "" : " (off main)"));
}

void FakeButton::setEnabled(bool value) {
    log_.add(name_, "setEnabled(" + flag(value) + ")");
    enabled = value;
}

void FakeButton::setHidden(bool value) {
    log_.add(name_, "setHidden(" + flag(value) + ")");
    hidden = value;
}

void FakePopUpButton::setEnabled(bool value) {
    log_.add(name_, "setEnabled(" + flag(value) + ")");
    enabled = value;
}

void FakePopUpButton::setHidden(bool value) {
    log_.add(name_, "setHidden(" + flag(value) + ")");
    hidden = value;
}

void FakePopUpButton::removeAllItems() {
    log_.add(name_, "removeAllItems()");
    items.clear();
    selected = -1;
}

void FakePopUpButton::insertItemWithTitle(const std::string &title, int64_t index) {
    log_.add(name_, "insertItemWithTitle(" + title + ", " + std::to_string(index) + ")");
    // An index beyond the end is a fault of the caller; it shows in the log and the items.
    if (index < 0 || index > static_cast<int64_t>(items.size())) return;
    items.insert(items.begin() + index, title);
    if (selected >= index) ++selected;
}

void FakePopUpButton::selectItemAtIndex(int64_t index) {
    log_.add(name_, "selectItemAtIndex(" + std::to_string(index) + ")");
    selected = index >= 0 && index < static_cast<int64_t>(items.size()) ? index : -1;
}

int64_t FakePopUpButton::indexOfSelectedItem() const {
    log_.add(name_, "indexOfSelectedItem()");
    return selected;
}

}  // namespace fake_controls
