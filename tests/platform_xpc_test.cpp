/*
 * Checks the type tags of xpc objects and how a dictionary answers a lookup for a double. The
 * tests build their messages through one helper, which turns a list of pairs into the parallel
 * arrays that the create call takes. The lookup reports no error: a missing key or a value of
 * another kind reads as 0.0.
 */
#include <gtest/gtest.h>

#include "platform/xpc/xpc.h"

namespace {

using namespace xpc;

// Key and value are pushed together, so equal indexes belong together. An empty list passes a
// count of 0, and the array pointers may then be null.
xpc_object_t dictionary(std::initializer_list<std::pair<const char *, xpc_object_t>> entries) {
    std::vector<const char *> keys;
    std::vector<xpc_object_t> values;
    for (const auto &[key, value] : entries) {
        keys.push_back(key);
        values.push_back(value);
    }
    return xpc_dictionary_create(keys.data(), values.data(), keys.size());
}

TEST(Xpc, EveryObjectTellsItsKind) {
    EXPECT_EQ(xpc_get_type(xpc_error_create("interrupted")), XPC_TYPE_ERROR);
    EXPECT_EQ(xpc_get_type(dictionary({})), XPC_TYPE_DICTIONARY);
    EXPECT_EQ(xpc_get_type(xpc_double_create(1.5)), XPC_TYPE_DOUBLE);
    EXPECT_EQ(xpc_get_type(xpc_string_create("x")), XPC_TYPE_STRING);
    EXPECT_EQ(xpc_get_type(nullptr), nullptr);
    // If these tags were equal, the checks above could not tell the two kinds apart.
    EXPECT_NE(XPC_TYPE_ERROR, XPC_TYPE_DICTIONARY);
}

TEST(Xpc, ADoubleIsReadByKeyAndAnythingElseReadsAsZero) {
    // The string spells the same number as the double, so reading it as 0.0 shows that text is not
    // converted.
    const xpc_object_t message = dictionary({{"ciagne", xpc_double_create(41.5)},
                                             {"name", xpc_string_create("41.5")},
                                             {"inner", dictionary({{"ciagne", xpc_double_create(3)}})}});
    struct Case {
        xpc_object_t object;
        const char *key;
        double value;
    };
    const Case cases[] = {
        {message, "ciagne", 41.5}, {message, "missing", 0.0},         {message, "name", 0.0},
        {message, "inner", 0.0},   {message, nullptr, 0.0},           {xpc_double_create(41.5), "ciagne", 0.0},
        {nullptr, "ciagne", 0.0},  {xpc_error_create("e"), "ciagne", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "(null key)");
        EXPECT_EQ(xpc_dictionary_get_double(c.object, c.key), c.value);
    }
}

TEST(Xpc, ALaterEqualKeyReplacesTheEarlierOneAndNullsAreLeftOut) {
    // Both entries for t reach the create call, and the 2 wins by coming later.
    const xpc_object_t message = dictionary({{"t", xpc_double_create(1)},
                                             {"t", xpc_double_create(2)},
                                             {nullptr, xpc_double_create(3)},
                                             {"u", nullptr}});
    EXPECT_EQ(xpc_dictionary_get_double(message, "t"), 2.0);
    EXPECT_EQ(xpc_dictionary_get_double(message, "u"), 0.0);
}

}  // namespace
