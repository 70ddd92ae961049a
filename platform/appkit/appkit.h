#pragma once
// The window's controls as the application's code sees them. The Qt backend implements
// them for the real window; tests implement them with recording fakes. Controls are owned
// by their window; the application's outlets hold them weakly.
#include <cstdint>
#include <string>

#include "platform/foundation/NSObject.h"

namespace appkit {

class NSView : public foundation::NSObject {
public:
    virtual void setHidden(bool hidden) = 0;
};

class NSControl : public NSView {
public:
    virtual void setEnabled(bool enabled) = 0;
};

class NSButton : public NSControl {};

// A pop-up menu of titled items with at most one selected.
class NSPopUpButton : public NSButton {
public:
    virtual void removeAllItems() = 0;
    // Inserts an item titled `title` at `index` (0 ... number of items).
    virtual void insertItemWithTitle(const std::string &title, int64_t index) = 0;
    virtual void selectItemAtIndex(int64_t index) = 0;
    // The selected item's index, or -1 when none is selected.
    virtual int64_t indexOfSelectedItem() const = 0;
};

class NSTextField : public NSControl {};

// The cell of a text field.
class NSTextFieldCell : public foundation::NSObject {};

class NSWindow : public foundation::NSObject {};

struct NSNotification {
    std::string name;
};

class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(const NSNotification &notification) = 0;
};

// Creates the application, loads the main nib that the bundle's property list names,
// finishes launching and runs the event loop. Returns the process's exit status.
int NSApplicationMain(int argc, const char *argv[]);

}  // namespace appkit
