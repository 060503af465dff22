/*
 * Pins down the byte form of GInputEvent and the number-to-key conversion. Most wire tests write
 * an event into memory, read it back through ReadBack, which also insists that every byte was
 * consumed, and compare the two with ExpectSameEvent. EveryKind and every_kind_bytes describe the
 * same event, once as an object and once as bytes, so a change to either needs the matching change
 * in the other. The remaining tests cover field limits, short or damaged input, and copying.
 */
#include "command/input_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/tests/script_values.h"
#include "util/memfile.h"

namespace {

constexpr auto Number = testsupport::number_value;
constexpr auto Text = testsupport::text_value;
constexpr auto Boolean = testsupport::boolean_value;
constexpr auto ObjectID = testsupport::object_id_value;

using bytes = std::vector<uint8_t>;
using past_end = stx::abstract_reader::past_end_exception;

bytes Written(const GInputEvent& event)
{
    stx::memfile::writer writer;
    event.Write(writer);
    return writer.buffer();
}

GInputEvent ReadBack(const bytes& data)
{
    // The reader is opened over data's own memory, so data has to outlive it; here both last until
    // the function returns.
    auto reader = stx::memfile::open_reader(data.data(), static_cast<uint32_t>(data.size()));
    GInputEvent event = GInputEvent::Read(*reader);
    // A reader that stopped early could still return a plausible event; comparing the position
    // with the size catches that.
    EXPECT_EQ(reader->tell(), static_cast<int32_t>(data.size())) << "bytes left over";
    return event;
}

// An event with every value kind, positional and named.
GInputEvent EveryKind()
{
    GInputEvent event(GInputEventType::Actioner);
    GScriptValue handle;
    handle.kind = GScriptValue::handle;
    handle.handle_payload = 0x11223344;
    // The payloads have four different bytes each, so a swapped byte order shows up: 0x0A0B0C0D
    // must appear as 0D 0C 0B 0A.
    event.Arguments = {Text("Go"), handle, Number(1.5f), Boolean(true), ObjectID(0x0A0B0C0D), GScriptValue{}};
    // Inserted in a different order from the one expected on the wire. The map sorts by byte, 'B'
    // (0x42), 'a' (0x61), 'b' (0x62), and the writer follows the map.
    event.NamedArguments["b"] = Boolean(false);
    event.NamedArguments["B"] = Number(-2.0f);
    event.NamedArguments["a"] = Text("");
    return event;
}

// 44 bytes in all: 5 of header, 23 of positional values and 16 of named ones. 1.5f has the bits
// 0x3FC00000 and -2.0f the bits 0xC0000000, both stored low byte first.
const bytes every_kind_bytes = {
    0x08, 0x06, 0x00, 0x03, 0x00,             // type 8, 6 arguments, 3 named
    0x04, 0x02, 0x00, 'G', 'o',               // "Go"
    0x01, 0x44, 0x33, 0x22, 0x11,             // handle payload
    0x02, 0x00, 0x00, 0xC0, 0x3F,             // 1.5f
    0x03, 0x01,                               // true
    0x05, 0x0D, 0x0C, 0x0B, 0x0A,             // object ID
    0x00,                                     // nil
    0x01, 'B', 0x02, 0x00, 0x00, 0x00, 0xC0,  // "B" sorts before "a" byte-wise
    0x01, 'a', 0x04, 0x00, 0x00,              // empty string
    0x01, 'b', 0x03, 0x00,                    // false
};

// Compares the field that belongs to the kind and ignores the rest, since the wire form does not
// carry them.
void ExpectSameValue(const GScriptValue& a, const GScriptValue& b)
{
    EXPECT_EQ(a.kind, b.kind);
    switch (a.kind) {
    case GScriptValue::handle: EXPECT_EQ(a.handle_payload, b.handle_payload); break;
    // Compared as bits: a NaN is unequal to itself as a float, and -0.0f would pass for 0.0f.
    case GScriptValue::number: EXPECT_EQ(std::bit_cast<uint32_t>(a.n), std::bit_cast<uint32_t>(b.n)); break;
    case GScriptValue::boolean: EXPECT_EQ(a.b, b.b); break;
    case GScriptValue::string: EXPECT_EQ(a.s, b.s); break;
    case GScriptValue::object_id: EXPECT_EQ(a.id, b.id); break;
    default: break;
    }
}

void ExpectSameEvent(const GInputEvent& a, const GInputEvent& b)
{
    EXPECT_EQ(a.Type, b.Type);
    // The sizes are asserted, not just expected, because the loop indexes both vectors by the
    // first one's size. A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(a.Arguments.size(), b.Arguments.size());
    for (size_t i = 0; i < a.Arguments.size(); ++i)
        ExpectSameValue(a.Arguments[i], b.Arguments[i]);
    ASSERT_EQ(a.NamedArguments.size(), b.NamedArguments.size());
    // Both maps iterate in key order, so stepping them together pairs equal keys. The size check
    // above keeps j from running past its end.
    for (auto i = a.NamedArguments.begin(), j = b.NamedArguments.begin(); i != a.NamedArguments.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        ExpectSameValue(i->second, j->second);
    }
}

TEST(InputEventWire, EmptyEventIsTypeAndTwoZeroCounts)
{
    EXPECT_EQ(Written(GInputEvent(GInputEventType::ClearSelection)), (bytes{0x05, 0x00, 0x00, 0x00, 0x00}));
    const GInputEvent read = ReadBack({0x05, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(read.Type, GInputEventType::ClearSelection);
    EXPECT_TRUE(read.Arguments.empty());
    EXPECT_TRUE(read.NamedArguments.empty());
}

// Peers and recorded games agree on these numbers: the type byte of each kind.
TEST(InputEventWire, TypesKeepTheirWireNumbers)
{
    using E = GInputEventType;
    const std::pair<E, uint8_t> types[] = {
        {E::None, 0},           {E::TaskOnObject, 1},    {E::TaskAtLocation, 2},       {E::EnableTrigger, 3},
        {E::ResumeTrigger, 4},  {E::ClearSelection, 5},  {E::SelectUnit, 6},           {E::SelectFromSelection, 7},
        {E::Actioner, 8},       {E::RemoveGestation, 9}, {E::GroupSelection, 10},      {E::SelectGroup, 11},
        {E::SetStance, 13},     {E::Pause, 14},          {E::Unpause, 15},             {E::SetGameValue, 16},
        {E::KeyPressed, 17},    {E::ScenarioSignal, 18}, {E::ReorderSelection, 19},    {E::UnselectUnit, 20},
    };
    // Each number is checked in both directions, so a renumbered enumerator fails even though
    // writing and reading would still agree with each other.
    for (const auto& [type, byte] : types) {
        EXPECT_EQ(Written(GInputEvent(type)), (bytes{byte, 0x00, 0x00, 0x00, 0x00}));
        EXPECT_EQ(ReadBack({byte, 0x00, 0x00, 0x00, 0x00}).Type, type);
    }
    // 255 also shows that the type byte is widened without a sign; a signed reading would give -1.
    EXPECT_EQ(static_cast<int32_t>(ReadBack({0xFF, 0x00, 0x00, 0x00, 0x00}).Type), 255) << "a type no creator makes";
}

TEST(InputEventWire, EveryKindInArgumentOrderAndKeyOrder)
{
    EXPECT_EQ(Written(EveryKind()), every_kind_bytes);
    ExpectSameEvent(ReadBack(every_kind_bytes), EveryKind());
}

// Covers values that a conversion through text or integers would lose: negative zero, infinity and
// a NaN with payload bits.
TEST(InputEventWire, NumbersKeepTheirBits)
{
    GInputEvent event(GInputEventType::KeyPressed);
    for (float n : {-0.0f, std::numeric_limits<float>::infinity(), std::nanf("0x12345"), 97.0f})
        event.Arguments.push_back(Number(n));
    ExpectSameEvent(ReadBack(Written(event)), event);
}

TEST(InputEventWire, BooleanByteOtherThanZeroReadsTrue)
{
    // Type 6 with two positional values and no named ones: boolean bytes 2 and 0.
    const GInputEvent read = ReadBack({0x06, 0x02, 0x00, 0x00, 0x00, 0x03, 0x02, 0x03, 0x00});
    ASSERT_EQ(read.Arguments.size(), 2u);
    EXPECT_TRUE(read.Arguments[0].b);
    EXPECT_FALSE(read.Arguments[1].b);
}

// Uses try and catch instead of EXPECT_THROW so that the message can be checked as well. An
// exception of another type leaves the helper and fails the test.
void ExpectOverflow(const GInputEvent& event)
{
    stx::memfile::writer writer;
    try {
        event.Write(writer);
        ADD_FAILURE() << "written without overflow";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "numeric_cast");
    }
}

TEST(InputEventWire, KeysUpTo255BytesAndTextsUpTo65535Bytes)
{
    GInputEvent longest_key(GInputEventType::SetGameValue);
    longest_key.NamedArguments[std::string(255, 'k')] = Number(1.0f);
    const bytes written = Written(longest_key);
    // Header 5, key length byte 1, key 255, then a number of 5 bytes (kind and four bits-bytes),
    // 266 in total.
    EXPECT_EQ(written.size(), 5u + 1 + 255 + 5);
    // With no positional arguments, the first key's length byte follows the five header bytes
    // directly.
    EXPECT_EQ(written[5], 255);
    ExpectSameEvent(ReadBack(written), longest_key);

    GInputEvent too_long_key(GInputEventType::SetGameValue);
    // 256 is the first length that does not fit the one-byte field; cut down to a byte it would
    // read as 0.
    too_long_key.NamedArguments[std::string(256, 'k')] = Number(1.0f);
    ExpectOverflow(too_long_key);

    GInputEvent longest_text(GInputEventType::SetGameValue);
    longest_text.Arguments.push_back(Text(std::string(65535, 't')));
    ExpectSameEvent(ReadBack(Written(longest_text)), longest_text);

    GInputEvent too_long_text(GInputEventType::SetGameValue);
    // 65536 is one more than the 16-bit text length can hold.
    too_long_text.Arguments.push_back(Text(std::string(65536, 't')));
    ExpectOverflow(too_long_text);
}

TEST(InputEventWire, TypesAndCountsOutsideTheirFieldsOverflow)
{
    // 256 lies just above the one-byte type field and -1 just below it.
    ExpectOverflow(GInputEvent(static_cast<GInputEventType>(256)));
    ExpectOverflow(GInputEvent(static_cast<GInputEventType>(-1)));
    GInputEvent many(GInputEventType::SelectUnit);
    // Resizing fills the list with nil values, so only the count, one above 65535, can overflow.
    many.Arguments.resize(65536);
    ExpectOverflow(many);
}

TEST(InputEventWire, ShortOrDamagedInputThrowsThePastEndError)
{
    // Every prefix of a good message is short.
    for (size_t n = 0; n < every_kind_bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const bytes prefix(every_kind_bytes.begin(), every_kind_bytes.begin() + n);
        auto reader = stx::memfile::open_reader(prefix.data(), static_cast<uint32_t>(prefix.size()));
        EXPECT_THROW(GInputEvent::Read(*reader), past_end);
    }
    const bytes damaged[] = {
        {0x03, 0x01, 0x00, 0x00, 0x00, 0x06},                     // unknown value kind
        {0x03, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0xFF},          // unknown kind of a named value
        {0x03, 0xFF, 0xFF, 0x00, 0x00, 0x00},                     // count far beyond the data
        {0x03, 0x01, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xFF, 'a'},    // text length beyond the data
    };
    // A refused value kind has to surface as the same exception as short input, although
    // GScriptValue::Read itself reports it by returning false.
    for (const bytes& data : damaged) {
        auto reader = stx::memfile::open_reader(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_THROW(GInputEvent::Read(*reader), past_end);
    }
}

// Changes one copy and empties another, then compares the original with a fresh EveryKind to show
// that neither change reached it.
TEST(InputEvent, CopiesAreIndependentValues)
{
    const GInputEvent original = EveryKind();
    std::vector<GInputEvent> list;
    list.push_back(original);
    GInputEvent assigned(GInputEventType::None);
    assigned = original;
    list[0].Arguments[0].s = "changed";
    list[0].NamedArguments["a"].s = "changed";
    assigned.Arguments.clear();
    ExpectSameEvent(original, EveryKind());
    EXPECT_EQ(list[0].Type, GInputEventType::Actioner);
    EXPECT_EQ(GInputEvent().Type, GInputEventType::None);
}

TEST(InputKeyCode, IntegerPartUpperCasedForLettersOnly)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The cases sit on both sides of each limit. 'm' + 0.9f is 109.9, cut to 109 and upper-cased
    // to 77; 96 and 123, the neighbours of 'a' and 'z', stay as they are; -0.5f is cut towards
    // zero; 3e9f exceeds INT32_MAX and clamps to it.
    const struct {
        float number;
        int32_t code;
    } cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'m' + 0.9f, 'M'}, {'A', 'A'}, {'0', '0'},
        {'a' - 1, 'a' - 1}, {'z' + 1, 'z' + 1}, {-0.5f, 0}, {-97.0f, -97},
        {std::nanf(""), 0}, {inf, INT32_MAX}, {-inf, INT32_MIN}, {3e9f, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(InputKeyCode(c.number), c.code);
    }
}

} // namespace
