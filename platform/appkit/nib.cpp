#include "platform/appkit/nib.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <set>

namespace appkit {

const NibClass::Outlet *NibClass::findOutlet(std::string_view outlet_name) const {
    auto found = outlets_.find(outlet_name);
    return found == outlets_.end() ? nullptr : &found->second;
}

const NibClass::Action *NibClass::findAction(std::string_view selector) const {
    auto found = actions_.find(selector);
    return found == actions_.end() ? nullptr : &found->second;
}

void NibClassRegistry::add(NibClass nib_class) {
    std::string name = nib_class.name();
    classes_.insert_or_assign(std::move(name), std::move(nib_class));
}

const NibClass *NibClassRegistry::find(std::string_view name) const {
    auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : &found->second;
}

NibClassRegistry &NibClassRegistry::shared() {
    static NibClassRegistry registry;
    return registry;
}

NibClassRegistration::NibClassRegistration(std::initializer_list<NibClass> classes) {
    for (const NibClass &nib_class : classes) NibClassRegistry::shared().add(nib_class);
}

namespace {

// The nib's text, read into plain values and checked, before any object exists.
struct CustomObject {
    std::string id;
    const NibClass *nib_class;
};

struct OutletConnection {
    std::string object;
    std::string outlet;
    std::string destination;
    const NibClass::Outlet *setter;
};

struct ActionConnection {
    std::string control;
    std::string selector;
    std::string target;
    const NibClass::Action *method;
};

struct NibDescription {
    std::vector<NibWindow> windows;
    std::vector<CustomObject> objects;
    std::string delegate;
    std::vector<OutletConnection> outlets;
    std::vector<ActionConnection> actions;
};

// Reads and checks the description; the first fault found becomes `error`.
class Reader {
public:
    explicit Reader(const NibClassRegistry &classes) : classes_(classes) {}

    std::optional<NibDescription> read(std::string_view text) {
        QJsonParseError parse_error;
        QJsonDocument document = QJsonDocument::fromJson(
            QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parse_error);
        if (parse_error.error != QJsonParseError::NoError) {
            return fail("not well formed: " + parse_error.errorString().toStdString() + " at offset " +
                        std::to_string(parse_error.offset));
        }
        if (!document.isObject()) return fail("not well formed: the top level is not an object");
        const QJsonObject top = document.object();
        NibDescription nib;
        if (!readWindows(top, nib) || !readObjects(top, nib) || !readDelegate(top, nib) ||
            !readOutlets(top, nib) || !readActions(top, nib)) {
            return std::nullopt;
        }
        return nib;
    }

    std::string error;

private:
    std::nullopt_t fail(std::string message) {
        error = std::move(message);
        return std::nullopt;
    }

    bool failed(std::string message) {
        error = std::move(message);
        return false;
    }

    // Calls `read(entry, where)` for each object of the array `key` of `parent` (an absent
    // key holds none); `where` names the entry in messages.
    template <class Read>
    bool each(const QJsonObject &parent, const char *key, const std::string &parent_where, Read read) {
        const QJsonValue value = parent.value(QLatin1String(key));
        if (value.isUndefined()) return true;
        const std::string where = parent_where + key;
        if (!value.isArray()) return failed("not well formed: " + where + " is not an array");
        const QJsonArray entries = value.toArray();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const std::string entry_where = where + "[" + std::to_string(i) + "]";
            if (!entries[i].isObject()) return failed("not well formed: " + entry_where + " is not an object");
            if (!read(entries[i].toObject(), entry_where)) return false;
        }
        return true;
    }

    bool string(const QJsonObject &object, const char *key, const std::string &where, std::string &out,
                bool required = true) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() && !required) return true;
        if (!value.isString()) return failed("not well formed: " + where + " has no string '" + key + "'");
        out = value.toString().toStdString();
        return true;
    }

    // The required strings of an entry, by key.
    bool strings(const QJsonObject &object, const std::string &where,
                 std::initializer_list<std::pair<const char *, std::string *>> fields) {
        for (const auto &[key, out] : fields) {
            if (!string(object, key, where, *out)) return false;
        }
        return true;
    }

    bool frame(const QJsonObject &object, const std::string &where, NibFrame &out) {
        const QJsonValue value = object.value(QLatin1String("frame"));
        const QJsonArray numbers = value.toArray();
        bool whole = value.isArray() && numbers.size() == 4;
        for (const QJsonValue &number : numbers) whole = whole && number.isDouble();
        if (!whole) return failed("not well formed: " + where + " has no frame [x, y, width, height]");
        out = {numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt()};
        return true;
    }

    // Every window, control, cell and custom object has an id of its own.
    bool claim(const std::string &id, const std::string &where) {
        if (id.empty()) return failed("not well formed: " + where + " has an empty id");
        if (!ids_.insert(id).second) return failed("two objects have the id '" + id + "'");
        return true;
    }

    bool readControl(const QJsonObject &object, const std::string &where, NibControl &control) {
        std::string kind;
        if (!strings(object, where, {{"id", &control.id}, {"kind", &kind}}) || !claim(control.id, where) ||
            !frame(object, where, control.frame)) {
            return false;
        }
        static const std::map<std::string, NibControl::Kind, std::less<>> kinds = {
            {"NSButton", NibControl::Kind::button},
            {"NSButton/checkBox", NibControl::Kind::checkBox},
            {"NSPopUpButton", NibControl::Kind::popUpButton},
            {"NSTextField", NibControl::Kind::textField},
        };
        auto found = kinds.find(kind);
        if (found == kinds.end()) return failed("control '" + control.id + "' is of the unknown kind '" + kind + "'");
        control.kind = found->second;
        if (!string(object, "title", where, control.title, false)) return false;
        control_kinds_[control.id] = control.kind;
        if (control.kind == NibControl::Kind::popUpButton) {
            const QJsonValue items = object.value(QLatin1String("items"));
            if (!items.isUndefined() && !items.isArray()) return failed("not well formed: " + where + ".items is not an array");
            for (const QJsonValue &item : items.toArray()) {
                if (!item.isString()) return failed("not well formed: " + where + ".items holds a non-string");
                control.items.push_back(item.toString().toStdString());
            }
        }
        if (control.kind == NibControl::Kind::textField) {
            control.editable = object.value(QLatin1String("editable")).toBool(false);
            if (!string(object, "cell", where, control.cell, false)) return false;
            if (!control.cell.empty() && !claim(control.cell, where + ".cell")) return false;
        }
        return true;
    }

    bool readWindows(const QJsonObject &top, NibDescription &nib) {
        return each(top, "windows", "", [&](const QJsonObject &object, const std::string &where) {
            NibWindow window;
            if (!string(object, "id", where, window.id) || !claim(window.id, where) ||
                !string(object, "title", where, window.title, false) || !frame(object, where, window.frame) ||
                !each(object, "controls", where + ".", [&](const QJsonObject &entry, const std::string &entry_where) {
                    NibControl control;
                    if (!readControl(entry, entry_where, control)) return false;
                    window.controls.push_back(std::move(control));
                    return true;
                })) {
                return false;
            }
            nib.windows.push_back(std::move(window));
            return true;
        });
    }

    bool readObjects(const QJsonObject &top, NibDescription &nib) {
        return each(top, "objects", "", [&](const QJsonObject &object, const std::string &where) {
            CustomObject custom;
            std::string class_name;
            if (!strings(object, where, {{"id", &custom.id}, {"class", &class_name}}) || !claim(custom.id, where)) {
                return false;
            }
            custom.nib_class = classes_.find(class_name);
            if (custom.nib_class == nullptr) {
                return failed("object '" + custom.id + "' is of the unknown class '" + class_name + "'");
            }
            custom_classes_[custom.id] = custom.nib_class;
            nib.objects.push_back(std::move(custom));
            return true;
        });
    }

    bool readDelegate(const QJsonObject &top, NibDescription &nib) {
        if (!string(top, "delegate", "the nib", nib.delegate, false)) return false;
        if (nib.delegate.empty()) return true;
        auto found = custom_classes_.find(nib.delegate);
        if (found == custom_classes_.end()) {
            return failed("the application's delegate '" + nib.delegate + "' is not a custom object of the nib");
        }
        if (!found->second->isApplicationDelegate()) {
            return failed("the application's delegate '" + nib.delegate + "' is of the class '" +
                          found->second->name() + "', which is not an application delegate");
        }
        return true;
    }

    bool readOutlets(const QJsonObject &top, NibDescription &nib) {
        return each(top, "outlets", "", [&](const QJsonObject &object, const std::string &where) {
            OutletConnection connection;
            if (!strings(object, where,
                         {{"object", &connection.object},
                          {"outlet", &connection.outlet},
                          {"destination", &connection.destination}})) {
                return false;
            }
            auto owner = custom_classes_.find(connection.object);
            if (owner == custom_classes_.end()) {
                return failed("outlet '" + connection.outlet + "' is set on '" + connection.object +
                              "', which is not a custom object of the nib");
            }
            connection.setter = owner->second->findOutlet(connection.outlet);
            if (connection.setter == nullptr) {
                return failed("the class '" + owner->second->name() + "' has no outlet '" + connection.outlet + "'");
            }
            if (!ids_.contains(connection.destination)) {
                return failed("outlet '" + connection.outlet + "' of '" + connection.object +
                              "' names the unknown object '" + connection.destination + "'");
            }
            nib.outlets.push_back(std::move(connection));
            return true;
        });
    }

    bool readActions(const QJsonObject &top, NibDescription &nib) {
        return each(top, "actions", "", [&](const QJsonObject &object, const std::string &where) {
            ActionConnection connection;
            if (!strings(object, where,
                         {{"control", &connection.control},
                          {"selector", &connection.selector},
                          {"target", &connection.target}})) {
                return false;
            }
            auto control = control_kinds_.find(connection.control);
            if (control == control_kinds_.end() ||
                (control->second != NibControl::Kind::button && control->second != NibControl::Kind::checkBox)) {
                return failed("action '" + connection.selector + "' is sent by '" + connection.control +
                              "', which is not a button of the nib");
            }
            auto target = custom_classes_.find(connection.target);
            if (target == custom_classes_.end()) {
                return failed("action '" + connection.selector + "' goes to '" + connection.target +
                              "', which is not a custom object of the nib");
            }
            connection.method = target->second->findAction(connection.selector);
            if (connection.method == nullptr) {
                return failed("the class '" + target->second->name() + "' has no action '" + connection.selector + "'");
            }
            nib.actions.push_back(std::move(connection));
            return true;
        });
    }

    const NibClassRegistry &classes_;
    std::set<std::string, std::less<>> ids_;
    std::map<std::string, const NibClass *, std::less<>> custom_classes_;
    std::map<std::string, NibControl::Kind, std::less<>> control_kinds_;
};

}  // namespace

NibLoadResult loadNib(std::string_view name, std::string_view text, const NibClassRegistry &classes,
                      NibControlFactory &controls) {
    NibLoadResult result;
    auto fault = [&](const std::string &message) {
        result.error = "main nib '" + std::string(name) + "': " + message;
        return std::move(result);
    };
    Reader reader(classes);
    std::optional<NibDescription> nib = reader.read(text);
    if (!nib) return fault(reader.error);

    // Phase 1: create.
    std::map<std::string, foundation::id, std::less<>> by_id;
    for (const NibWindow &window : nib->windows) {
        for (auto &[id, object] : controls.makeWindow(window)) {
            result.objects.push_back(object);
            by_id.emplace(std::move(id), std::move(object));
        }
    }
    for (const CustomObject &custom : nib->objects) {
        foundation::id object = custom.nib_class->make();
        result.objects.push_back(object);
        by_id.emplace(custom.id, std::move(object));
    }

    // Phase 2: connect, once every outlet is known to take its object.
    for (const OutletConnection &outlet : nib->outlets) {
        auto destination = by_id.find(outlet.destination);
        if (destination == by_id.end()) return fault("the window's backend made no object '" + outlet.destination + "'");
        if (!outlet.setter->accepts(*destination->second)) {
            return fault("outlet '" + outlet.outlet + "' of '" + outlet.object + "' cannot hold '" +
                         outlet.destination + "', which is of another class");
        }
    }
    for (const ActionConnection &action : nib->actions) {
        auto control = by_id.find(action.control);
        if (control == by_id.end()) return fault("the window's backend made no object '" + action.control + "'");
        if (dynamic_cast<NibActionSender *>(control->second.get()) == nullptr) {
            return fault("the window's backend made '" + action.control + "' a control that sends no action");
        }
    }
    for (const OutletConnection &outlet : nib->outlets) {
        outlet.setter->set(*by_id.at(outlet.object), by_id.at(outlet.destination));
    }
    if (!nib->delegate.empty()) {
        result.delegate = std::dynamic_pointer_cast<NSApplicationDelegate>(by_id.at(nib->delegate));
    }
    for (const ActionConnection &action : nib->actions) {
        dynamic_cast<NibActionSender &>(*by_id.at(action.control)).setAction(by_id.at(action.target), *action.method);
    }

    // Phase 3: awake.
    for (const foundation::id &object : result.objects) object->awakeFromNib();

    // Phase 4: finish launching.
    if (result.delegate) result.delegate->applicationDidFinishLaunching({"NSApplicationDidFinishLaunchingNotification"});
    return result;
}

}  // namespace appkit
