#pragma once
// Recording stand-ins for the window's controls. Every call on any of them lands, in
// order, in one shared log as "name.call(arguments)"; a call made off the main thread is
// marked "(off main)". The pop-up keeps its items and selection like the real one.
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/appkit.h"

namespace fake_controls {

class CallLog {
public:
    void add(const std::string &control, const std::string &call);
    const std::vector<std::string> &calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    std::vector<std::string> calls_;
};

// A control of kind `Base` that records its calls under `name` and keeps its state.
template <class Base>
class RecordingControl : public Base {
public:
    RecordingControl(std::string name, CallLog &log) : name_(std::move(name)), log_(log) {}
    void setEnabled(bool value) override {
        record(std::string("setEnabled(") + (value ? "true" : "false") + ")");
        enabled = value;
    }
    void setHidden(bool value) override {
        record(std::string("setHidden(") + (value ? "true" : "false") + ")");
        hidden = value;
    }
    bool enabled = true;
    bool hidden = false;

protected:
    void record(const std::string &call) const { log_.add(name_, call); }

private:
    std::string name_;
    CallLog &log_;
};

using FakeButton = RecordingControl<appkit::NSButton>;
using FakeTextField = RecordingControl<appkit::NSTextField>;

class FakePopUpButton final : public RecordingControl<appkit::NSPopUpButton> {
public:
    using RecordingControl::RecordingControl;
    void removeAllItems() override;
    void insertItemWithTitle(const std::string &title, int64_t index) override;
    void selectItemAtIndex(int64_t index) override;
    int64_t indexOfSelectedItem() const override;
    std::vector<std::string> items;
    int64_t selected = -1;
};

class FakeTextFieldCell final : public appkit::NSTextFieldCell {};

// The controls of one window, owned here as the window owns them, with the names of the
// outlets that point at them.
struct Window {
    CallLog log;
    std::shared_ptr<FakeButton> fryButton = std::make_shared<FakeButton>("fryButton", log);
    std::shared_ptr<FakeButton> stopCookerButton = std::make_shared<FakeButton>("stopCookerButton", log);
    std::shared_ptr<FakePopUpButton> noThreads = std::make_shared<FakePopUpButton>("noThreads", log);
    std::shared_ptr<FakeTextFieldCell> tempField = std::make_shared<FakeTextFieldCell>();
    std::shared_ptr<FakeButton> crispMode = std::make_shared<FakeButton>("crispMode", log);
    std::shared_ptr<FakeButton> recording = std::make_shared<FakeButton>("recording", log);
    std::shared_ptr<FakeTextField> TempUnit = std::make_shared<FakeTextField>("TempUnit", log);

    // Connects every outlet of `controller`, as the nib does.
    template <class Controller>
    void connect(Controller &controller) const {
        controller.setFryButton(fryButton);
        controller.setStopCookerButton(stopCookerButton);
        controller.setNoThreads(noThreads);
        controller.setTempField(tempField);
        controller.setCrispMode(crispMode);
        controller.setRecording(recording);
        controller.setTempUnit(TempUnit);
    }
};

}  // namespace fake_controls
