#include "platform/xpc/xpc.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace xpc {

// One object of any kind; only the fields of its kind are used. The error's description
// is held in `text`.
class xpc_object_s {
public:
    explicit xpc_object_s(xpc_type_t kind) : type(kind) {}

    const xpc_type_t type;
    double number = 0.0;
    std::string text;
    std::map<std::string, xpc_object_t, std::less<>> entries;
};

namespace {
std::shared_ptr<xpc_object_s> make(xpc_type_t type) { return std::make_shared<xpc_object_s>(type); }
}  // namespace

xpc_type_t xpc_get_type(const xpc_object_t &object) { return object ? object->type : nullptr; }

double xpc_dictionary_get_double(const xpc_object_t &dictionary, const char *key) {
    if (xpc_get_type(dictionary) != XPC_TYPE_DICTIONARY || key == nullptr) return 0.0;
    const auto entry = dictionary->entries.find(std::string_view(key));
    if (entry == dictionary->entries.end() || entry->second->type != XPC_TYPE_DOUBLE) return 0.0;
    return entry->second->number;
}

xpc_object_t xpc_double_create(double value) {
    auto object = make(XPC_TYPE_DOUBLE);
    object->number = value;
    return object;
}

xpc_object_t xpc_string_create(const char *string) {
    auto object = make(XPC_TYPE_STRING);
    if (string != nullptr) object->text = string;
    return object;
}

xpc_object_t xpc_error_create(const char *description) {
    auto object = make(XPC_TYPE_ERROR);
    if (description != nullptr) object->text = description;
    return object;
}

xpc_object_t xpc_dictionary_create(const char *const *keys, const xpc_object_t *values, size_t count) {
    auto object = make(XPC_TYPE_DICTIONARY);
    for (size_t i = 0; i < count; ++i) {
        if (keys[i] != nullptr && values[i]) object->entries.insert_or_assign(keys[i], values[i]);
    }
    return object;
}

}  // namespace xpc
