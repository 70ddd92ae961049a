#include "app/FirstWindowController.h"

#include <unistd.h>

#include <utility>

namespace {

// The information thread's stop flag: one for the process, raised only by a controller's
// end and never lowered.
std::atomic<bool> gtfo{false};

// A call on an outlet: the control is held for this call only, and a call on an outlet
// that is not connected, or whose control is gone, does nothing.
template <class Control, class Call>
void send(const std::weak_ptr<Control> &outlet, Call call) {
    if (const std::shared_ptr<Control> control = outlet.lock()) call(*control);
}

// A reference of the caller's own to the model for the length of one call.
std::shared_ptr<BurnModel> hold(BurnModel *model) {
    return model != nullptr ? std::static_pointer_cast<BurnModel>(model->weak_from_this().lock()) : nullptr;
}

// The two states mirror each other: the button that applies is enabled and shown, the other
// disabled and hidden, and the menu takes input only while cool.
void showState(const std::weak_ptr<appkit::NSButton> &start, const std::weak_ptr<appkit::NSButton> &stop,
               const std::weak_ptr<appkit::NSPopUpButton> &menu, bool burning) {
    send(start, [burning](appkit::NSButton &button) { button.setEnabled(!burning); });
    send(start, [burning](appkit::NSButton &button) { button.setHidden(burning); });
    send(stop, [burning](appkit::NSButton &button) { button.setEnabled(burning); });
    send(stop, [burning](appkit::NSButton &button) { button.setHidden(!burning); });
    send(menu, [burning](appkit::NSPopUpButton &popUp) { popUp.setEnabled(!burning); });
}

}  // namespace

FirstWindowController::~FirstWindowController() {
    gtfo.store(true, std::memory_order_release);
    // Gives the information thread time to leave; it is never joined, since it may be
    // waiting for this very thread.
    usleep(500'000);
    if (cpuInfoUpdateThread) cpuInfoUpdateThread->cancel();
    // The members now go in reverse order of declaration: replaced models not yet let go
    // and the model first, then the thread object, then the outlets.
}

void FirstWindowController::awakeFromNib() {
    auto model = std::make_shared<BurnModel>();
    model->init();
    setModel(std::move(model));
    setPopDown(static_cast<uint32_t>(hold(this->model())->cpus()));
    setCoolState();
}

FirstWindowController &FirstWindowController::init() {
    auto self = std::static_pointer_cast<FirstWindowController>(weak_from_this().lock());
    cpuInfoUpdateThread = std::make_shared<foundation::NSThread>();
    // Nothing depends on the information thread; without it the window works as before.
    _ticking = self && cpuInfoUpdateThread->initWithTarget(std::move(self), &FirstWindowController::updateCpuInfo, nullptr)
                           .start();
    if (!_ticking) foundation::NSLog("the information thread could not be started; going on without it\n");
    return *this;
}

void FirstWindowController::updateTempGauge() {}

void FirstWindowController::updateCpuInfo(void * /*unused*/) {
    while (!gtfo.load(std::memory_order_acquire)) {
        const foundation::NSAutoreleasePool pool;
        if (const auto model = hold(_publishedModel.load(std::memory_order_acquire))) model->updateCpuParams();
        // The main thread's turn comes after this tick has left its model step: the safe
        // point for letting replaced models go.
        foundation::performOnMainThreadAndWait([this] {
            updateTempGauge();
            _retiredModels.clear();
        });
        usleep(100'000);
    }
    foundation::NSLog("good samaritane is leaving the show\n");
}

void FirstWindowController::setPopDown(uint32_t processor_count) {
    send(_noThreads, [](appkit::NSPopUpButton &menu) { menu.removeAllItems(); });
    const double bound = static_cast<double>(processor_count) * 4.5;
    uint32_t i = 1;
    using foundation::NSString;
    const auto insert = [this](const std::string &title, uint32_t index) {
        send(_noThreads, [&title, index](appkit::NSPopUpButton &menu) { menu.insertItemWithTitle(title, index); });
    };
    if (bound > 1.0) {
        do {
            insert(NSString::stringWithFormat("%03d", static_cast<int32_t>(i)), i - 1);
            ++i;
        } while (bound > static_cast<double>(i));
    }
    insert(NSString::stringWithFormat("Max(%03d)", static_cast<int32_t>(i)), i - 1);
    send(_noThreads, [i](appkit::NSPopUpButton &menu) { menu.selectItemAtIndex(i - 1); });
}

void FirstWindowController::BurnBaby(const foundation::id & /*sender*/) {
    // With no menu there is no selection.
    int64_t selected = -1;
    send(_noThreads, [&selected](appkit::NSPopUpButton &menu) { selected = menu.indexOfSelectedItem(); });
    // The low 32 bits of the sum, which is the number that the selected item shows.
    const auto thread_count = static_cast<int32_t>(static_cast<uint64_t>(selected) + 1);
    const auto model = hold(this->model());
    if (model && model->startBurning(thread_count)) {
        setBurnState();
        return;
    }
    if (model) model->stopBurning();
    setCoolState();
}

void FirstWindowController::setButtonsState(bool enabled) {
    send(_fryButton, [enabled](appkit::NSButton &button) { button.setEnabled(enabled); });
    send(_stopCookerButton, [enabled](appkit::NSButton &button) { button.setEnabled(enabled); });
}

void FirstWindowController::setBurnState() { showState(_fryButton, _stopCookerButton, _noThreads, true); }

void FirstWindowController::setCoolState() { showState(_fryButton, _stopCookerButton, _noThreads, false); }

void FirstWindowController::stopBurning(const foundation::id & /*sender*/) {
    setButtonsState(false);
    if (const auto model = hold(this->model())) model->stopBurning();
    setCoolState();
    setButtonsState(true);
}

BurnModel *FirstWindowController::model() const { return _model.get(); }

void FirstWindowController::setModel(std::shared_ptr<BurnModel> model) {
    // The new model is published before the old one leaves `_model`.
    _publishedModel.store(model.get(), std::memory_order_release);
    std::shared_ptr<BurnModel> old = std::exchange(_model, std::move(model));
    // A tick may have loaded the old pointer just before; without a ticking thread the
    // old model goes at once.
    if (_ticking && old) _retiredModels.push_back(std::move(old));
}
