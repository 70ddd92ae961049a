#pragma once
// Message objects as the burn model reads them: immutable values that tell their kind
// and, for a dictionary, give a double by key. Objects are shared and never change after
// they are made, so any thread may read them.
#include <cstddef>
#include <memory>

namespace xpc {

// A kind of message object, compared by identity.
struct xpc_type_s {
    const char *name;
};
using xpc_type_t = const xpc_type_s *;

namespace detail {
inline constexpr xpc_type_s error_type{"error"};
inline constexpr xpc_type_s dictionary_type{"dictionary"};
inline constexpr xpc_type_s double_type{"double"};
inline constexpr xpc_type_s string_type{"string"};
}  // namespace detail

inline constexpr xpc_type_t XPC_TYPE_ERROR = &detail::error_type;
inline constexpr xpc_type_t XPC_TYPE_DICTIONARY = &detail::dictionary_type;
inline constexpr xpc_type_t XPC_TYPE_DOUBLE = &detail::double_type;
inline constexpr xpc_type_t XPC_TYPE_STRING = &detail::string_type;

class xpc_object_s;
using xpc_object_t = std::shared_ptr<const xpc_object_s>;

// The object's kind; null for a null object.
xpc_type_t xpc_get_type(const xpc_object_t &object);

// The double under `key`; 0 when the object is not a dictionary, the key is missing or
// its value is of another kind.
double xpc_dictionary_get_double(const xpc_object_t &dictionary, const char *key);

xpc_object_t xpc_double_create(double value);
xpc_object_t xpc_string_create(const char *string);
// An error object, as a connection delivers when it fails.
xpc_object_t xpc_error_create(const char *description);
// A dictionary of `count` keys and values; a later key replaces an earlier equal one, and
// a null key or value is left out.
xpc_object_t xpc_dictionary_create(const char *const *keys, const xpc_object_t *values, size_t count);

}  // namespace xpc
