#pragma once
// The controller of the application's only window: fills the thread-count menu, turns the
// start and stop buttons into engine requests through the burn model, switches the
// controls between the cool state and the burn state, and runs the information thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BurnModel.h"
#include "platform/appkit/appkit.h"
#include "platform/foundation/foundation.h"

class FirstWindowController : public foundation::NSObject {
public:
    FirstWindowController() = default;
    // dealloc: raises the information thread's stop flag, sleeps 500 ms, cancels the
    // thread, then releases the members in reverse order, the model first.
    ~FirstWindowController() override;

    void awakeFromNib() override;
    // Starts the information thread with this controller's own strong reference.
    FirstWindowController &init();
    void updateTempGauge();
    void updateCpuInfo(void *unused);
    void setPopDown(uint32_t processor_count);
    void BurnBaby(const foundation::id &sender);
    void setButtonsState(bool enabled);
    void setBurnState();
    void setCoolState();
    void stopBurning(const foundation::id &sender);

    BurnModel *model() const;
    // Takes `model` and lets the old one go. Main thread only; it may come while the
    // information thread ticks.
    void setModel(std::shared_ptr<BurnModel> model);

    // Outlets: weak references that the nib sets; a getter gives null once the control is gone.
    std::shared_ptr<appkit::NSButton> fryButton() const { return _fryButton.lock(); }
    void setFryButton(const std::shared_ptr<appkit::NSButton> &control) { _fryButton = control; }
    std::shared_ptr<appkit::NSButton> stopCookerButton() const { return _stopCookerButton.lock(); }
    void setStopCookerButton(const std::shared_ptr<appkit::NSButton> &control) { _stopCookerButton = control; }
    std::shared_ptr<appkit::NSPopUpButton> noThreads() const { return _noThreads.lock(); }
    void setNoThreads(const std::shared_ptr<appkit::NSPopUpButton> &control) { _noThreads = control; }
    std::shared_ptr<appkit::NSTextFieldCell> tempField() const { return _tempField.lock(); }
    void setTempField(const std::shared_ptr<appkit::NSTextFieldCell> &control) { _tempField = control; }
    std::shared_ptr<appkit::NSButton> crispMode() const { return _crispMode.lock(); }
    void setCrispMode(const std::shared_ptr<appkit::NSButton> &control) { _crispMode = control; }
    std::shared_ptr<appkit::NSButton> recording() const { return _recording.lock(); }
    void setRecording(const std::shared_ptr<appkit::NSButton> &control) { _recording = control; }
    std::shared_ptr<appkit::NSTextField> TempUnit() const { return _TempUnit.lock(); }
    void setTempUnit(const std::shared_ptr<appkit::NSTextField> &control) { _TempUnit = control; }

private:
    // Declaration order is the release order, reversed: the models go first.
    std::weak_ptr<appkit::NSButton> _fryButton;
    std::weak_ptr<appkit::NSButton> _stopCookerButton;
    std::weak_ptr<appkit::NSPopUpButton> _noThreads;
    std::weak_ptr<appkit::NSTextFieldCell> _tempField;
    std::weak_ptr<appkit::NSButton> _crispMode;
    std::weak_ptr<appkit::NSButton> _recording;
    std::weak_ptr<appkit::NSTextField> _TempUnit;
    std::shared_ptr<foundation::NSThread> cpuInfoUpdateThread;
    // Owned here and used on the main thread.
    std::shared_ptr<BurnModel> _model;
    // The same model for the information thread, published with release so that a tick
    // sees either no model or the whole of it, without a lock (a shared_ptr cannot be
    // shared that way: libstdc++'s atomic shared_ptr takes a lock).
    std::atomic<BurnModel *> _publishedModel{nullptr};
    // Models that a replacement took out of `_model` while the information thread may
    // still have loaded their pointer. They stay here, on the main thread, until the main
    // thread next runs a tick's work: by then the tick that could have seen them has left
    // its model step, and every later tick sees the newer model. So a tick never finds a
    // model freed, and the last reference to a model, whose end stops the engine, is
    // always dropped on the main thread. Main thread only.
    std::vector<std::shared_ptr<BurnModel>> _retiredModels;
    // Whether the information thread was started; main thread only.
    bool _ticking = false;
};
