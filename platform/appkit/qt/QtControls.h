#pragma once
// The window's controls on Qt 6 Widgets. Each stand-in object holds its widget through a
// QPointer: the widget belongs to its window, and a call on a control whose widget is gone
// does nothing. Every call runs on the main thread.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/appkit/appkit.h"
#include "platform/appkit/nib.h"

namespace appkit::qt {

// A push button or a check box.
class QtButton final : public NSButton, public NibActionSender {
public:
    explicit QtButton(QAbstractButton *widget);
    ~QtButton() override;
    void setHidden(bool hidden) override;
    void setEnabled(bool enabled) override;
    void setAction(std::weak_ptr<foundation::NSObject> target, NibClass::Action action) override;

private:
    QPointer<QAbstractButton> widget_;
    QMetaObject::Connection clicked_;
    std::weak_ptr<foundation::NSObject> target_;
    NibClass::Action action_;
};

class QtPopUpButton final : public NSPopUpButton {
public:
    explicit QtPopUpButton(QComboBox *widget) : widget_(widget) {}
    void setHidden(bool hidden) override;
    void setEnabled(bool enabled) override;
    void removeAllItems() override;
    void insertItemWithTitle(const std::string &title, int64_t index) override;
    void selectItemAtIndex(int64_t index) override;
    int64_t indexOfSelectedItem() const override;

private:
    QPointer<QComboBox> widget_;
};

class QtTextField final : public NSTextField {
public:
    explicit QtTextField(QLineEdit *widget) : widget_(widget) {}
    void setHidden(bool hidden) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QLineEdit> widget_;
};

// The cell of a text field. No code of the system calls it, so it needs no widget.
class QtTextFieldCell final : public NSTextFieldCell {};

// A main window whose menu bar holds Quit. Closing it hides it where the desktop's tray
// holds Quit, and minimises it elsewhere; it is never deleted before the process ends.
class QtWindow final : public NSWindow {
public:
    explicit QtWindow(std::unique_ptr<QMainWindow> window) : window_(std::move(window)) {}
    QMainWindow *widget() const { return window_.get(); }

private:
    std::unique_ptr<QMainWindow> window_;
};

// Makes windows from the nib: each control's widget carries its nib id as objectName.
class QtControlFactory final : public NibControlFactory {
public:
    // `application_name` titles the application's menu.
    explicit QtControlFactory(QString application_name) : application_name_(std::move(application_name)) {}
    std::vector<std::pair<std::string, foundation::id>> makeWindow(const NibWindow &window) override;

private:
    QString application_name_;
};

}  // namespace appkit::qt
