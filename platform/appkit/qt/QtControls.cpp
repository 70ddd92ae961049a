#include "platform/appkit/qt/QtControls.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QWidget>

#include "platform/appkit/qt/QtApplication.h"

namespace appkit::qt {

QtButton::QtButton(QAbstractButton *widget) : widget_(widget) {
    // The widget delivers clicks on the main thread; the target is read afresh for each.
    clicked_ = QObject::connect(widget, &QAbstractButton::clicked, widget, [this] {
        if (!action_) return;
        if (foundation::id target = target_.lock()) action_(*target, shared_from_this());
    });
}

QtButton::~QtButton() { QObject::disconnect(clicked_); }

void QtButton::setHidden(bool hidden) {
    if (widget_) widget_->setHidden(hidden);
}

void QtButton::setEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
}

void QtButton::setAction(std::weak_ptr<foundation::NSObject> target, NibClass::Action action) {
    target_ = std::move(target);
    action_ = std::move(action);
}

void QtPopUpButton::setHidden(bool hidden) {
    if (widget_) widget_->setHidden(hidden);
}

void QtPopUpButton::setEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
}

void QtPopUpButton::removeAllItems() {
    if (widget_) widget_->clear();
}

void QtPopUpButton::insertItemWithTitle(const std::string &title, int64_t index) {
    if (widget_) widget_->insertItem(static_cast<int>(index), QString::fromStdString(title));
}

void QtPopUpButton::selectItemAtIndex(int64_t index) {
    if (widget_) widget_->setCurrentIndex(static_cast<int>(index));
}

int64_t QtPopUpButton::indexOfSelectedItem() const { return widget_ ? widget_->currentIndex() : -1; }

void QtTextField::setHidden(bool hidden) {
    if (widget_) widget_->setHidden(hidden);
}

void QtTextField::setEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
}

namespace {

// The window's close request keeps a way to quit on screen: where the tray holds the
// application's icon, with Quit in its menu, the window goes; elsewhere it is minimised,
// and stays on the task bar with its own menu. Nothing else learns of the close, so a
// burn goes on either way.
class MainWindow final : public QMainWindow {
protected:
    void closeEvent(QCloseEvent *event) override {
        if (trayHoldsQuit()) {
            QMainWindow::closeEvent(event);
            return;
        }
        event->ignore();
        showMinimized();
    }
};

constexpr int kVisibleMenuItems = 12;

// The application's style, except that a pop-up button's list drops down under it, a few
// entries high and scrolled to the selected one. The style's own pop-up covers the
// screen's height and, with the largest menus, leaves the selected last entry half under
// its scroll arrow.
class ListPopUpStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

QStyle *listPopUpStyle() {
    // Lives as long as the application, which outlives every window.
    static QPointer<QStyle> style = [] {
        QStyle *made = new ListPopUpStyle;
        made->setParent(qApp);
        return QPointer<QStyle>(made);
    }();
    return style;
}

// Makes one control's widget inside `content` and the stand-ins that the nib may name.
void makeControl(const NibControl &control, QWidget *content,
                 std::vector<std::pair<std::string, foundation::id>> &objects) {
    QWidget *widget = nullptr;
    foundation::id object;
    switch (control.kind) {
    case NibControl::Kind::button:
    case NibControl::Kind::checkBox: {
        QAbstractButton *button = nullptr;
        if (control.kind == NibControl::Kind::button) {
            button = new QPushButton(QString::fromStdString(control.title), content);
        } else {
            button = new QCheckBox(QString::fromStdString(control.title), content);
        }
        widget = button;
        object = std::make_shared<QtButton>(button);
        break;
    }
    case NibControl::Kind::popUpButton: {
        auto *menu = new QComboBox(content);
        menu->setStyle(listPopUpStyle());
        menu->setMaxVisibleItems(kVisibleMenuItems);
        for (const std::string &item : control.items) menu->addItem(QString::fromStdString(item));
        widget = menu;
        object = std::make_shared<QtPopUpButton>(menu);
        break;
    }
    case NibControl::Kind::textField: {
        auto *field = new QLineEdit(QString::fromStdString(control.title), content);
        field->setReadOnly(!control.editable);
        widget = field;
        object = std::make_shared<QtTextField>(field);
        if (!control.cell.empty()) objects.emplace_back(control.cell, std::make_shared<QtTextFieldCell>());
        break;
    }
    }
    widget->setObjectName(QString::fromStdString(control.id));
    widget->setGeometry(control.frame.x, control.frame.y, control.frame.width, control.frame.height);
    objects.emplace_back(control.id, std::move(object));
}

}  // namespace

std::vector<std::pair<std::string, foundation::id>> QtControlFactory::makeWindow(const NibWindow &window) {
    std::unique_ptr<QMainWindow> main_window = std::make_unique<MainWindow>();
    main_window->setObjectName(QString::fromStdString(window.id));
    main_window->setWindowTitle(QString::fromStdString(window.title));

    QMenu *menu = main_window->menuBar()->addMenu(application_name_);
    QAction *quit = menu->addAction(QObject::tr("Quit %1").arg(application_name_));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, [] { terminate(0); });

    auto *content = new QWidget;
    content->setFixedSize(window.frame.width, window.frame.height);
    main_window->setCentralWidget(content);
    main_window->move(window.frame.x, window.frame.y);
    QMainWindow *shown = main_window.get();

    std::vector<std::pair<std::string, foundation::id>> objects;
    objects.emplace_back(window.id, std::make_shared<QtWindow>(std::move(main_window)));
    for (const NibControl &control : window.controls) makeControl(control, content, objects);
    shown->show();
    return objects;
}

}  // namespace appkit::qt
