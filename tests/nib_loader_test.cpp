// The nib loader with recording classes and recording controls: the four phases in
// order, the connections made, and a table of broken nibs, each of which also stops the
// launch of a bundle holding it (Qt controls, offscreen) with its message and status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cctype>
#include <string>
#include <vector>

#include "platform/appkit/nib.h"
#include "platform/appkit/qt/QtApplication.h"

namespace {

using appkit::NibClass;
using foundation::id;

// The recording classes below share this one list, so entries from different objects fall into a
// single sequence and the order between them can be compared. It outlives each test, so the
// fixture clears it before every one, and tests that look at a click clear it again after loading.
std::vector<std::string> journal;

// Being a NibActionSender as well as an NSButton is what lets the loader connect an action to this
// control. SilentButton lacks that second base, and a load that needs an action from it ends in an
// error.
class RecordingButton final : public appkit::NSButton, public appkit::NibActionSender {
public:
    void setHidden(bool) override {}
    void setEnabled(bool) override {}
    // The target is held weakly: the button does not keep the controller alive, and the two form
    // no cycle even though the controller may hold the button as its last sender.
    void setAction(std::weak_ptr<foundation::NSObject> target, NibClass::Action action) override {
        journal.push_back("action set");
        target_ = std::move(target);
        action_ = std::move(action);
    }
    void click() {
        // The locked pointer keeps the target alive for the length of the call, and a target that
        // is gone makes the click do nothing. shared_from_this needs a button owned by a
        // shared_ptr, which makeWindow ensures with make_shared.
        if (auto target = target_.lock()) action_(*target, shared_from_this());
    }

private:
    std::weak_ptr<foundation::NSObject> target_;
    NibClass::Action action_;
};

class RecordingPopUp final : public appkit::NSPopUpButton {
public:
    void setHidden(bool) override {}
    void setEnabled(bool) override {}
    void removeAllItems() override {}
    void insertItemWithTitle(const std::string &, int64_t) override {}
    void selectItemAtIndex(int64_t) override {}
    // Inserts and selections are dropped above, so the index stays -1 whatever was called before.
    int64_t indexOfSelectedItem() const override { return -1; }
};

class RecordingField final : public appkit::NSTextField {
public:
    void setHidden(bool) override {}
    void setEnabled(bool) override {}
};

// A button of a backend that cannot send actions.
class SilentButton final : public appkit::NSButton {
public:
    void setHidden(bool) override {}
    void setEnabled(bool) override {}
};

// Stands in for a window backend. The loader asks it for the window and its controls, and the ids
// it returns are the names by which outlets and actions find those objects.
class RecordingControls final : public appkit::NibControlFactory {
public:
    // The order of the result matters to the tests, which reach objects by index: the window
    // first, then the controls as the nib lists them. For kNib that gives window 0, start 1, menu
    // 2, field 3 and fieldCell 4.
    std::vector<std::pair<std::string, id>> makeWindow(const appkit::NibWindow &window) override {
        journal.push_back("create window " + window.id);
        std::vector<std::pair<std::string, id>> made{{window.id, std::make_shared<appkit::NSWindow>()}};
        for (const appkit::NibControl &control : window.controls) {
            switch (control.kind) {
            case appkit::NibControl::Kind::button:
            case appkit::NibControl::Kind::checkBox:
                if (buttons_send_actions) {
                    made.emplace_back(control.id, std::make_shared<RecordingButton>());
                } else {
                    made.emplace_back(control.id, std::make_shared<SilentButton>());
                }
                break;
            case appkit::NibControl::Kind::popUpButton: made.emplace_back(control.id, std::make_shared<RecordingPopUp>()); break;
            case appkit::NibControl::Kind::textField:
                made.emplace_back(control.id, std::make_shared<RecordingField>());
                // A cell is an entry of its own under its own id, directly after its field, so an
                // outlet can name it. A field without a cell adds one entry instead of two.
                if (!control.cell.empty()) made.emplace_back(control.cell, std::make_shared<appkit::NSTextFieldCell>());
                break;
            }
        }
        return made;
    }

    // Read while makeWindow runs, so a test has to change it before it loads.
    bool buttons_send_actions = true;
};

// Its outlets are weak, so the controller does not keep the controls alive; the tests read them
// while the load result still holds the objects. It is not an NSApplicationDelegate, which the row
// naming it as the application's delegate relies on.
class RecordingController final : public foundation::NSObject {
public:
    RecordingController &init() {
        journal.push_back("init controller");
        return *this;
    }
    void awakeFromNib() override { journal.push_back("awake controller"); }
    void setButton(const std::shared_ptr<appkit::NSButton> &control) {
        journal.push_back("outlet button");
        button = control;
    }
    void setMenu(const std::shared_ptr<appkit::NSPopUpButton> &control) {
        journal.push_back("outlet menu");
        menu = control;
    }
    void setCell(const std::shared_ptr<appkit::NSTextFieldCell> &control) {
        journal.push_back("outlet cell");
        cell = control;
    }
    void start(const id &sender) {
        journal.push_back("action start");
        last_sender = sender;
    }

    std::weak_ptr<appkit::NSButton> button;
    std::weak_ptr<appkit::NSPopUpButton> menu;
    std::weak_ptr<appkit::NSTextFieldCell> cell;
    // A strong reference, unlike the outlets: after a click the sender stays alive as long as the
    // controller does.
    id last_sender;
};

// Has no `init` of its own and sees no `awakeFromNib` override: only the launch.
class RecordingDelegate final : public foundation::NSObject, public appkit::NSApplicationDelegate {
public:
    void setWindow(const std::shared_ptr<appkit::NSWindow> &control) {
        journal.push_back("outlet window");
        window = control;
    }
    void applicationDidFinishLaunching(const appkit::NSNotification &notification) override {
        journal.push_back("did finish launching " + notification.name);
    }
    std::weak_ptr<appkit::NSWindow> window;
};

// The strings are what the nib's text is matched against, so they must agree with kNib exactly,
// including the colon of "start:". A name missing here turns into one of the loader's "unknown
// class", "has no outlet" or "has no action" errors.
appkit::NibClassRegistry recordingClasses() {
    appkit::NibClassRegistry classes;
    classes.add(NibClass::of<RecordingController>("RecordingController")
                    .outlet("button", &RecordingController::setButton)
                    .outlet("menu", &RecordingController::setMenu)
                    .outlet("cell", &RecordingController::setCell)
                    .action("start:", &RecordingController::start));
    classes.add(NibClass::of<RecordingDelegate>("RecordingDelegate").outlet("window", &RecordingDelegate::setWindow));
    return classes;
}

// Outlets and actions are listed in an order unlike the objects', to show that each
// phase waits for the whole of the one before.
const std::string kNib = R"({
  "windows": [{"id": "window", "title": "T", "frame": [0, 0, 200, 100], "controls": [
    {"id": "start", "kind": "NSButton", "title": "Go", "frame": [0, 0, 50, 20]},
    {"id": "menu", "kind": "NSPopUpButton", "items": ["1"], "frame": [0, 30, 50, 20]},
    {"id": "field", "kind": "NSTextField", "cell": "fieldCell", "frame": [0, 60, 50, 20]}]}],
  "objects": [{"id": "controller", "class": "RecordingController"},
              {"id": "delegate", "class": "RecordingDelegate"}],
  "delegate": "delegate",
  "outlets": [{"object": "controller", "outlet": "button", "destination": "start"},
              {"object": "delegate", "outlet": "window", "destination": "window"},
              {"object": "controller", "outlet": "menu", "destination": "menu"},
              {"object": "controller", "outlet": "cell", "destination": "fieldCell"}],
  "actions": [{"control": "start", "selector": "start:", "target": "controller"}]
})";

// GoogleTest builds a new fixture for each test, so a changed controls_ or classes_ does not reach
// the next one. Only the journal is global and needs clearing.
class NibLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { journal.clear(); }
    // The name "Test" comes back in the loader's messages, which begin with "main nib 'Test': ".
    appkit::NibLoadResult load(const std::string &text) { return appkit::loadNib("Test", text, classes_, controls_); }

    appkit::NibClassRegistry classes_ = recordingClasses();
    RecordingControls controls_;
};

// The whole list is compared, so an extra, missing or repeated step fails as much as a misplaced
// one. Outlets follow the order of the nib's outlet list, which goes from the controller to the
// delegate and back.
TEST_F(NibLoaderTest, RunsTheFourPhasesEachForEveryObjectBeforeTheNext) {
    const appkit::NibLoadResult nib = load(kNib);
    ASSERT_EQ(nib.error, "");
    const std::vector<std::string> expected = {
        "create window window",
        "init controller",
        "outlet button",
        "outlet window",
        "outlet menu",
        "outlet cell",
        "action set",
        "awake controller",
        "did finish launching NSApplicationDidFinishLaunchingNotification",
    };
    EXPECT_EQ(journal, expected);
}

TEST_F(NibLoaderTest, ConnectsOutletsDelegateAndActionsToTheNamedObjects) {
    const appkit::NibLoadResult nib = load(kNib);
    ASSERT_EQ(nib.error, "");
    // Creation order: the window, its controls and the cell, then the custom objects.
    ASSERT_EQ(nib.objects.size(), 7u);
    auto controller = std::dynamic_pointer_cast<RecordingController>(nib.objects[5]);
    auto delegate = std::dynamic_pointer_cast<RecordingDelegate>(nib.objects[6]);
    ASSERT_TRUE(controller && delegate);
    // The delegate is converted to the interface type first, so that both sides are pointers to
    // the same base and compare by identity.
    EXPECT_EQ(nib.delegate, std::dynamic_pointer_cast<appkit::NSApplicationDelegate>(delegate));
    EXPECT_EQ(delegate->window.lock(), nib.objects[0]);
    EXPECT_EQ(controller->button.lock(), nib.objects[1]);
    EXPECT_EQ(controller->menu.lock(), nib.objects[2]);
    EXPECT_EQ(controller->cell.lock(), nib.objects[4]);

    auto button = std::dynamic_pointer_cast<RecordingButton>(nib.objects[1]);
    ASSERT_TRUE(button);
    // Drops the entries of the load, leaving only what the click causes.
    journal.clear();
    button->click();
    EXPECT_EQ(journal, std::vector<std::string>{"action start"});
    EXPECT_EQ(controller->last_sender, nib.objects[1]);
}

// The button is fetched before the erase and keeps itself alive. Had the loader captured the
// controller strongly anywhere, for instance inside the action, the click would still reach it and
// the journal would hold "action start".
TEST_F(NibLoaderTest, AnActionWhoseTargetIsGoneSendsNothing) {
    appkit::NibLoadResult nib = load(kNib);
    ASSERT_EQ(nib.error, "");
    auto button = std::dynamic_pointer_cast<RecordingButton>(nib.objects[1]);
    nib.objects.erase(nib.objects.begin() + 5);  // the controller's last strong reference
    journal.clear();
    button->click();
    EXPECT_TRUE(journal.empty());
}

// Outlets are connected before actions, yet no outlet entry appears here: the loader finds the
// unsuitable sender after creating the objects and before the first connection. The delegate also
// stays null, although its object was made.
TEST_F(NibLoaderTest, AnActionFromABackendControlThatSendsNoneStopsBeforeAnythingIsConnected) {
    controls_.buttons_send_actions = false;
    appkit::NibLoadResult nib;
    EXPECT_NO_THROW(nib = load(kNib));
    EXPECT_EQ(nib.error, "main nib 'Test': the window's backend made 'start' a control that sends no action");
    EXPECT_EQ(journal, (std::vector<std::string>{"create window window", "init controller"}));
    EXPECT_EQ(nib.delegate, nullptr);
    EXPECT_EQ(nib.objects.size(), 7u);  // made, so that the caller keeps them
}

// One row is one edit to kNib, or a whole text of its own, together with the message expected
// after the "main nib 'Test': " prefix.
struct BrokenNib {
    const char *name;
    std::string replace;  // text of kNib to replace; empty: the whole nib
    std::string with;
    std::string error;
    bool creates = false;  // whether the fault is found only once the objects exist
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const BrokenNib &row, std::ostream *out) { *out << row.name; }

// NibLoaderTest is a plain Test, so the parameter comes in through WithParamInterface rather than
// TestWithParam.
class BrokenNibTest : public NibLoaderTest, public ::testing::WithParamInterface<BrokenNib> {};

// Each row is checked twice: first by the loader in this process with the recording controls, then
// by a full launch in a child process with the same text, expecting the same message on stderr.
TEST_P(BrokenNibTest, StopsWithAMessageNamingTheFault) {
    const BrokenNib &row = GetParam();
    std::string text = kNib;
    if (row.replace.empty()) {
        text = row.with;
    } else {
        // Only the first occurrence is replaced, so the searched text must pick out the intended
        // place. The assertion catches a kNib whose spelling or spacing has moved away from the
        // table; without a match there would be no fault to load.
        const size_t at = text.find(row.replace);
        ASSERT_NE(at, std::string::npos) << row.replace;
        text.replace(at, row.replace.size(), row.with);
    }
    const appkit::NibLoadResult nib = load(text);
    EXPECT_EQ(nib.error, "main nib 'Test': " + row.error);
    EXPECT_EQ(nib.delegate, nullptr);
    // A fault found before creation creates nothing; none connects or wakes anything.
    for (const std::string &entry : journal) {
        // In a row without creates any entry fails. With creates, the window's creation and the
        // controller's init may appear, but no outlet, action, awake or launch entry.
        EXPECT_TRUE(row.creates && (entry.starts_with("create") || entry.starts_with("init"))) << entry;
    }
    EXPECT_EQ(!nib.objects.empty(), row.creates);

    // A bundle of the row's own in the build tree: the launch runs in a fresh process that
    // writes it again and ends without cleaning up.
    const QDir bundle(QStringLiteral(KORVANE_TEST_SCRATCH "/broken_nibs/") + QString::fromLatin1(row.name));
    ASSERT_TRUE(bundle.mkpath("."));
    // WriteOnly truncates an existing file, so bundles left by an earlier run are replaced rather
    // than appended to.
    auto write = [&](const char *file, const std::string &content) {
        QFile out(bundle.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content.data(), static_cast<qint64>(content.size()));
    };
    // NSMainNibFile names the nib without its suffix: "Test" leads to Test.nib.json below, and to
    // the same 'Test' in the message as in the direct load.
    write("Info.plist", R"(<plist><dict><key>NSMainNibFile</key><string>Test</string></dict></plist>)");
    write("entitlements.plist", "<plist><dict/></plist>");
    write("Test.nib.json", text);
    const char *argv[] = {"korvane", nullptr};
    // A fresh process for the launch, since a process launches once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The launch has to exit with status 1 by itself; returning or dying by a signal fails the
    // check. The message is looked for as a substring, which leaves room for other output on
    // stderr, but the newline must follow it directly.
    EXPECT_EXIT(appkit::qt::launch(1, argv, bundle.path(), classes_), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("korvane: main nib 'Test': " + row.error + "\n"));
}

// Indices and offsets in the messages count from zero. The truncated text is 13 characters long,
// so offset 13 is its end, and objects[1] is the delegate, second in kNib's list. The duplicate id
// row also leaves the outlet to 'menu' without a destination, so it fixes that duplicates are
// reported before unknown destinations. Only the outlet of the wrong class sets creates: that
// mismatch is found once the field exists as an object.
const BrokenNib kBrokenNibs[] = {
    {"truncated", "", R"({"objects": [)", "not well formed: unterminated array at offset 13"},
    {"not an object", "", "[1, 2]", "not well formed: the top level is not an object"},
    {"objects not an array", "", R"({"objects": 3})", "not well formed: objects is not an array"},
    {"object without class", R"("class": "RecordingDelegate")", R"("klass": "RecordingDelegate")",
     "not well formed: objects[1] has no string 'class'"},
    {"control without frame", R"("title": "Go", "frame": [0, 0, 50, 20])", R"("title": "Go", "frame": [0, 0])",
     "not well formed: windows[0].controls[0] has no frame [x, y, width, height]"},
    {"unknown class", R"("class": "RecordingController")", R"("class": "Frobnicator")",
     "object 'controller' is of the unknown class 'Frobnicator'"},
    {"unknown control kind", R"("kind": "NSButton")", R"("kind": "NSSlider")",
     "control 'start' is of the unknown kind 'NSSlider'"},
    {"duplicate id", R"("id": "menu")", R"("id": "start")", "two objects have the id 'start'"},
    {"unknown outlet", R"("outlet": "menu")", R"("outlet": "menuu")", "the class 'RecordingController' has no outlet 'menuu'"},
    {"outlet to an unknown object", R"("destination": "menu")", R"("destination": "nowhere")",
     "outlet 'menu' of 'controller' names the unknown object 'nowhere'"},
    {"outlet on a control", R"("object": "controller", "outlet": "menu")", R"("object": "start", "outlet": "menu")",
     "outlet 'menu' is set on 'start', which is not a custom object of the nib"},
    {"outlet of the wrong class", R"("destination": "start")", R"("destination": "field")",
     "outlet 'button' of 'controller' cannot hold 'field', which is of another class", true},
    {"unknown selector", R"("selector": "start:")", R"("selector": "stop:")",
     "the class 'RecordingController' has no action 'stop:'"},
    {"action from a pop-up", R"("control": "start")", R"("control": "menu")",
     "action 'start:' is sent by 'menu', which is not a button of the nib"},
    {"action to a control", R"("target": "controller")", R"("target": "start")",
     "action 'start:' goes to 'start', which is not a custom object of the nib"},
    {"delegate unknown", R"("delegate": "delegate")", R"("delegate": "nobody")",
     "the application's delegate 'nobody' is not a custom object of the nib"},
    {"delegate not a delegate", R"("delegate": "delegate")", R"("delegate": "controller")",
     "the application's delegate 'controller' is of the class 'RecordingController', which is not an application "
     "delegate"},
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name and requires the
// names to be unique, so "action from a pop-up" becomes "action_from_a_pop_up". Two rows that
// differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Table, BrokenNibTest, ::testing::ValuesIn(kBrokenNibs),
                         [](const auto &row) {
                             std::string name = row.param.name;
                             for (char &c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
