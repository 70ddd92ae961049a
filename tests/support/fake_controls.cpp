#include "tests/support/fake_controls.h"

#include "platform/foundation/RunLoop.h"

namespace fake_controls {

void CallLog::add(const std::string &control, const std::string &call) {
    calls_.push_back(control + "." + call + (foundation::isMainThread() ? "" : " (off main)"));
}

void FakePopUpButton::removeAllItems() {
    record("removeAllItems()");
    items.clear();
    selected = -1;
}

void FakePopUpButton::insertItemWithTitle(const std::string &title, int64_t index) {
    record("insertItemWithTitle(" + title + ", " + std::to_string(index) + ")");
    // An index beyond the end is a fault of the caller; it shows in the log and the items.
    if (index < 0 || index > static_cast<int64_t>(items.size())) return;
    items.insert(items.begin() + index, title);
    if (selected >= index) ++selected;
}

void FakePopUpButton::selectItemAtIndex(int64_t index) {
    record("selectItemAtIndex(" + std::to_string(index) + ")");
    selected = index >= 0 && index < static_cast<int64_t>(items.size()) ? index : -1;
}

int64_t FakePopUpButton::indexOfSelectedItem() const {
    record("indexOfSelectedItem()");
    return selected;
}

}  // namespace fake_controls
