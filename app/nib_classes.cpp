// The application's classes as nibs name them: their outlets and their actions. The
// registration runs before main, when this file's object is linked in.
#include "app/FirstWindowController.h"
#include "app/KorvaneAppDelegate.h"
#include "platform/appkit/nib.h"

namespace {

const appkit::NibClassRegistration registration{
    appkit::NibClass::of<KorvaneAppDelegate>("KorvaneAppDelegate").outlet("window", &KorvaneAppDelegate::setWindow),
    appkit::NibClass::of<FirstWindowController>("FirstWindowController")
        .outlet("fryButton", &FirstWindowController::setFryButton)
        .outlet("stopCookerButton", &FirstWindowController::setStopCookerButton)
        .outlet("noThreads", &FirstWindowController::setNoThreads)
        .outlet("tempField", &FirstWindowController::setTempField)
        .outlet("crispMode", &FirstWindowController::setCrispMode)
        .outlet("recording", &FirstWindowController::setRecording)
        .outlet("TempUnit", &FirstWindowController::setTempUnit)
        .action("BurnBaby:", &FirstWindowController::BurnBaby)
        .action("stopBurning:", &FirstWindowController::stopBurning),
};

}  // namespace
