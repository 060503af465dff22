// Script values: the wire form, and what the interface state's copy keeps
// and pushes back.
#include "command/script_value.h"

#include "script/state.h"
#include "util/memfile.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies the bytes out, since the writer and its buffer end with this function.
std::vector<uint8_t> Wire(const GScriptValue& v)
{
    stx::memfile::writer out;
    v.Write(out);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

// When Read throws, ok keeps the value the caller gave it.
GScriptValue FromWire(const std::vector<uint8_t>& bytes, bool& ok)
{
    auto in = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GScriptValue v;
    ok = v.Read(*in);
    return v;
}

TEST(ScriptValueWire, BytesOfEachKind)
{
    GScriptValue text("ab");
    GScriptValue handle;
    handle.kind = GScriptValue::handle;
    handle.handle_payload = 0x01020304;
    // Expected bytes are low byte first: ID 258 is 0x00000102 and becomes 02 01 00 00, and 1.0f
    // has the bits 0x3F800000.
    const std::vector<std::pair<GScriptValue, std::vector<uint8_t>>> cases = {
        {GScriptValue(), {0x00}},
        {GScriptValue(true), {0x03, 0x01}},
        {Number(1.0f), {0x02, 0x00, 0x00, 0x80, 0x3F}},
        {GScriptValue(uint32_t{258}), {0x05, 0x02, 0x01, 0x00, 0x00}},
        {text, {0x04, 0x02, 0x00, 'a', 'b'}},
        {GScriptValue(""), {0x04, 0x00, 0x00}},
        {handle, {0x01, 0x04, 0x03, 0x02, 0x01}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(value.kind);
        EXPECT_EQ(Wire(value), bytes);
        bool ok = false;
        const GScriptValue back = FromWire(bytes, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(back.kind, value.kind);
        // Writing the value again compares its payload without a separate check for each kind.
        EXPECT_EQ(Wire(back), bytes);
    }
}

TEST(ScriptValueWire, ReadingRefusesUnknownKindsAndTakesAnyTrueByte)
{
    // Starts out true, so the false expected below can only come from Read.
    bool ok = true;
    // 6 is the first number after object_id, the highest known kind.
    FromWire({0x06, 0x01}, ok);
    EXPECT_FALSE(ok);
    const GScriptValue two = FromWire({0x03, 0x02}, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(two.b);
    // A known kind with one of its four ID bytes is short input, which throws instead of returning
    // false.
    EXPECT_THROW(FromWire({0x05, 0x01}, ok), stx::abstract_reader::past_end_exception);
}

TEST(ScriptValueWire, ATextTooLongForItsLengthFails)
{
    // The constructor takes a C string and stops at the first zero byte; this text has none, so
    // all 70000 bytes arrive.
    GScriptValue long_text(std::string(70000, 'x').c_str());
    stx::memfile::writer out;
    EXPECT_THROW(long_text.Write(out), std::overflow_error);
    EXPECT_EQ(out.size(), 1u); // the kind byte went out first
}

void Silent(const char*) {}

// The interface state: "MapObject" handles travel as IDs, unchecked.
class InterfaceValues : public ::testing::Test {
protected:
    InterfaceValues()
    {
        L.Open();
        // Replaces the message hook with one that does nothing, so messages sent to it do not
        // reach the test output.
        L.g->message_hook = &Silent;
        // Registration gives an index among the handle types; the tag a value carries is that
        // index counted from LUA_TFIRSTHANDLETYPE.
        map_object_tag = L.RegisterHandleType("MapObject").index + LUA_TFIRSTHANDLETYPE;
        other_tag = L.RegisterHandleType("QuendralSetting").index + LUA_TFIRSTHANDLETYPE;
    }

    LuaState L;
    int map_object_tag = 0, other_tag = 0;
};

TEST_F(InterfaceValues, CopiesKeepPlainKindsAndObjectIDs)
{
    // The six pushes fill slots 1 to 6, so index -3 below is slot 4, the plain handle, and 7 is
    // the first index past the top.
    L.PushHandle(99, map_object_tag);
    L.PushHandle(5, other_tag);
    L.PushNewTable();
    L.PushHandle(9);
    // The explicit length keeps the zero byte and what follows it, which a C string would lose.
    L.PushString(std::string("a\0b", 3));
    L.PushBoolean(false);
    const GScriptValue object = GScriptValue::FromStack(&L, 1);
    EXPECT_EQ(object.kind, GScriptValue::object_id);
    EXPECT_EQ(object.id, 99u);
    EXPECT_EQ(GScriptValue::FromStack(&L, 2).kind, GScriptValue::nil);
    EXPECT_EQ(GScriptValue::FromStack(&L, 3).kind, GScriptValue::nil);
    EXPECT_EQ(GScriptValue::FromStack(&L, -3).handle_payload, 9u);
    EXPECT_EQ(GScriptValue::FromStack(&L, -2).s, std::string("a\0b", 3));
    EXPECT_EQ(GScriptValue::FromStack(&L, -1).kind, GScriptValue::boolean);
    EXPECT_EQ(GScriptValue::FromStack(&L, 7).kind, GScriptValue::nil) << "past the top";
}

TEST_F(InterfaceValues, PushesGiveEachKindBackWithTheObjectTag)
{
    // Empties the stack so that the five pushes land in slots 1 to 5.
    L.SetTop(0);
    GScriptValue(uint32_t{7}).Push(&L, map_object_tag);
    GScriptValue("ab").Push(&L, map_object_tag);
    GScriptValue(true).Push(&L, map_object_tag);
    Number(2.5f).Push(&L, map_object_tag);
    GScriptValue().Push(&L, map_object_tag);
    EXPECT_EQ(L.Slot(1)->tag, map_object_tag);
    EXPECT_EQ(L.Slot(1)->u, 7u);
    EXPECT_EQ(std::string(L.ToString(2)), "ab");
    EXPECT_TRUE(L.IsBoolean(3));
    EXPECT_EQ(L.ToNumber(4), 2.5f);
    EXPECT_TRUE(L.IsNil(5));
}

} // namespace
