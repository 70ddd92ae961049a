#pragma once
// The nib loader: builds the objects that a nib describes, in four phases, each finished
// for every object before the next begins:
//   1. create: the windows with their controls (the backend puts each window on screen),
//      then every custom object by class name, each sent `init`;
//   2. connect: every outlet through its setter, the application's delegate, every action
//      with its target;
//   3. awake: `awakeFromNib` to every object, in creation order;
//   4. finish launching: `applicationDidFinishLaunching` to the delegate.
// A nib is checked whole before anything is created, so that a nib naming an unknown
// class, outlet, selector or object, or one not well formed, creates nothing; the only
// fault found later, an outlet given an object of the wrong class, is found before
// anything is connected.
#include <concepts>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/appkit/appkit.h"

namespace appkit {

// A class that nibs may name: how to make an instance, its outlets and its actions.
class NibClass {
public:
    using Make = std::function<foundation::id()>;
    struct Outlet {
        // Whether `value` is of the outlet's class.
        std::function<bool(const foundation::NSObject &value)> accepts;
        // Stores an accepted `value` through the owner's setter.
        std::function<void(foundation::NSObject &owner, const foundation::id &value)> set;
    };
    using Action = std::function<void(foundation::NSObject &target, const foundation::id &sender)>;

    // `T` is made inside a shared_ptr and sent `init` when it has one.
    template <class T>
    static NibClass of(std::string name);

    // `setter` belongs to the class given to `of`: the loader calls it only on objects
    // that this class made.
    template <class T, class Control>
    NibClass &&outlet(std::string outlet_name, void (T::*setter)(const std::shared_ptr<Control> &)) &&;
    template <class T>
    NibClass &&action(std::string selector, void (T::*method)(const foundation::id &)) &&;

    const std::string &name() const { return name_; }
    foundation::id make() const { return make_(); }
    const Outlet *findOutlet(std::string_view outlet_name) const;
    const Action *findAction(std::string_view selector) const;
    bool isApplicationDelegate() const { return application_delegate_; }

private:
    std::string name_;
    Make make_;
    bool application_delegate_ = false;
    std::map<std::string, Outlet, std::less<>> outlets_;
    std::map<std::string, Action, std::less<>> actions_;
};

// The classes that nibs may name, by name.
class NibClassRegistry {
public:
    // A later class of the same name replaces the earlier one.
    void add(NibClass nib_class);
    const NibClass *find(std::string_view name) const;

    // The process's classes: filled by the registrations of the application's sources,
    // which run before `main`.
    static NibClassRegistry &shared();

private:
    std::map<std::string, NibClass, std::less<>> classes_;
};

// Adds classes to the shared registry; meant for a namespace-scope constant.
struct NibClassRegistration {
    NibClassRegistration(std::initializer_list<NibClass> classes);
};

// A rectangle in a window's content area, origin at its top left corner, in pixels.
struct NibFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A control of a window, as the nib describes it.
struct NibControl {
    enum class Kind { button, checkBox, popUpButton, textField };
    std::string id;
    Kind kind = Kind::button;
    std::string title;               // a button's title or a text field's text
    std::vector<std::string> items;  // a pop-up button's items
    bool editable = false;           // a text field's
    std::string cell;                // a text field's cell, when the nib names it
    NibFrame frame;
};

struct NibWindow {
    std::string id;
    std::string title;
    NibFrame frame;  // the content area; x and y place it on the screen
    std::vector<NibControl> controls;
};

// Builds windows for the loader; the backend (Qt, or a test's fakes) implements it.
class NibControlFactory {
public:
    virtual ~NibControlFactory() = default;
    // Makes the window and its controls, puts the window on screen and returns every
    // object made, each with its nib id: the window, its controls, their cells.
    virtual std::vector<std::pair<std::string, foundation::id>> makeWindow(const NibWindow &window) = 0;
};

// A control that sends an action (a button): the backend calls `action` with the target
// and the control when the user works the control, on the main thread. The target is
// held weakly: when it is gone, the control sends nothing.
class NibActionSender {
public:
    virtual void setAction(std::weak_ptr<foundation::NSObject> target, NibClass::Action action) = 0;

protected:
    ~NibActionSender() = default;
};

struct NibLoadResult {
    // Every object made, in creation order. Holding them keeps the nib alive; a
    // failed load may have made some, which the caller must keep too when it ends the
    // process (a custom object may already run threads that refer to it).
    std::vector<foundation::id> objects;
    std::shared_ptr<NSApplicationDelegate> delegate;  // null when the nib names none
    std::string error;                                // empty when the nib loaded
};

// Loads the nib `name` from its text (JSON), runs the four phases and returns the
// objects. On a fault, `error` names it and the phases stop where it was found.
NibLoadResult loadNib(std::string_view name, std::string_view text, const NibClassRegistry &classes,
                      NibControlFactory &controls);

template <class T>
NibClass NibClass::of(std::string name) {
    static_assert(std::derived_from<T, foundation::NSObject>);
    NibClass nib_class;
    nib_class.name_ = std::move(name);
    nib_class.application_delegate_ = std::derived_from<T, NSApplicationDelegate>;
    nib_class.make_ = [] {
        auto object = std::make_shared<T>();
        if constexpr (requires { object->init(); }) object->init();
        return foundation::id(object);
    };
    return nib_class;
}

template <class T, class Control>
NibClass &&NibClass::outlet(std::string outlet_name, void (T::*setter)(const std::shared_ptr<Control> &)) && {
    outlets_.insert_or_assign(
        std::move(outlet_name),
        Outlet{[](const foundation::NSObject &value) { return dynamic_cast<const Control *>(&value) != nullptr; },
               [setter](foundation::NSObject &owner, const foundation::id &value) {
                   (static_cast<T &>(owner).*setter)(std::dynamic_pointer_cast<Control>(value));
               }});
    return std::move(*this);
}

template <class T>
NibClass &&NibClass::action(std::string selector, void (T::*method)(const foundation::id &)) && {
    actions_.insert_or_assign(std::move(selector),
                              [method](foundation::NSObject &target, const foundation::id &sender) {
                                  (static_cast<T &>(target).*method)(sender);
                              });
    return std::move(*this);
}

}  // namespace appkit
