// The turn message byte for byte: the empty turn, the header and delay-change
// words, every value kind through a round trip, what the writer refuses and
// what the reader makes of cut or foreign input.
#include "online/turn_wire.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "util/memfile.h"

namespace {

using turn_wire::delay_change;
using turn_wire::read_result;
using turn_wire::turn_message;

// The event of type None is needed because the writer refuses a message without events.
turn_message empty_turn(uint32_t turn, uint32_t hash)
{
    turn_message m;
    m.turn = turn;
    m.state_hash = hash;
    m.events.emplace_back(GInputEventType::None);
    return m;
}

// Needs at least the identifier byte in the vector. With that byte alone the reader gets zero
// bytes and throws at its first read.
read_result read_back(const std::vector<uint8_t>& bytes, turn_message& out)
{
    // The reader starts after the identifier, as the packet loop hands it over.
    auto r = stx::memfile::open_reader(bytes.data() + 1, uint32_t(bytes.size() - 1));
    return turn_wire::read_turn(*r, out);
}

TEST(TurnWire, EmptyTurnIsFifteenBytes)
{
    const auto bytes = turn_wire::write_turn(empty_turn(3, 0x11223344));
    // The identifier 146, then turn 3 x 4 = 12 with both flag bits clear, the hash with its lowest
    // byte first and an event count of 1. The last five bytes are the event: type 0 and two 16-bit
    // argument counts of 0.
    const std::vector<uint8_t> expected = {146, 12, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(TurnWire, HeaderAndDelayChangeWords)
{
    turn_message m = empty_turn(1000, 7);
    m.ready = true;
    auto bytes = turn_wire::write_turn(m);
    ASSERT_EQ(bytes.size(), 15u);
    // 1000 x 4 + 1 for ready gives 4001.
    EXPECT_EQ(bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[4] << 24, 4001);

    m.change = delay_change{108, 2};
    bytes = turn_wire::write_turn(m);
    ASSERT_EQ(bytes.size(), 19u);
    // The delay change adds 2 to the header and four bytes to the message. Two bytes are enough to
    // compare here, as 4003 is below 65536.
    EXPECT_EQ(bytes[1] | bytes[2] << 8, 4003);
    // 108 x 8 + 2 = 866: the delay sits in the lowest three bits and the turn above them.
    EXPECT_EQ(bytes[5] | bytes[6] << 8 | bytes[7] << 16 | bytes[8] << 24, 866);

    turn_message back;
    ASSERT_EQ(read_back(bytes, back), read_result::ok);
    EXPECT_EQ(back.turn, 1000u);
    EXPECT_TRUE(back.ready);
    EXPECT_EQ(back.change, (delay_change{108, 2}));
    EXPECT_EQ(back.state_hash, 7u);
}

TEST(TurnWire, EveryValueKindRoundTrips)
{
    turn_message m;
    // The highest turn allowed; times four it is 4294967292, which still leaves room for both flag
    // bits in 32 bits.
    m.turn = (1u << 30) - 1;
    m.state_hash = 0xFFFFFFFF;
    GInputEvent order(GInputEventType::Actioner);
    order.Arguments.emplace_back();
    GScriptValue handle;
    handle.kind = GScriptValue::handle;
    handle.handle_payload = 0xDEADBEEF;
    order.Arguments.push_back(handle);
    GScriptValue number;
    number.kind = GScriptValue::number;
    number.n = -2.5f;
    order.Arguments.push_back(number);
    order.Arguments.emplace_back(true);
    // Text and name lengths are set to their upper limits, 65535 and 255 bytes, so a length field
    // that is too narrow would break the round trip.
    order.Arguments.emplace_back(std::string(65535, 'x').c_str());
    order.Arguments.emplace_back(uint32_t{42});
    order.NamedArguments.emplace(std::string(255, 'n'), GScriptValue("long name"));
    order.NamedArguments.emplace("b", GScriptValue(false));
    order.NamedArguments.emplace("", GScriptValue(uint32_t{9}));
    m.events.push_back(order);
    // A second event after the large one shows that the reader ended the first at exactly the
    // right byte.
    m.events.emplace_back(GInputEventType::UnselectUnit);

    turn_message back;
    ASSERT_EQ(read_back(turn_wire::write_turn(m), back), read_result::ok);
    EXPECT_EQ(back.turn, m.turn);
    EXPECT_FALSE(back.change);
    ASSERT_EQ(back.events.size(), 2u);
    const GInputEvent& e = back.events[0];
    EXPECT_EQ(e.Type, GInputEventType::Actioner);
    ASSERT_EQ(e.Arguments.size(), 6u);
    EXPECT_EQ(e.Arguments[0].kind, GScriptValue::nil);
    EXPECT_EQ(e.Arguments[1].handle_payload, 0xDEADBEEF);
    EXPECT_EQ(e.Arguments[2].n, -2.5f);
    EXPECT_TRUE(e.Arguments[3].b);
    EXPECT_EQ(e.Arguments[4].s.size(), 65535u);
    EXPECT_EQ(e.Arguments[5].id, 42u);
    ASSERT_EQ(e.NamedArguments.size(), 3u);
    EXPECT_EQ(e.NamedArguments.at(std::string(255, 'n')).s, "long name");
    EXPECT_EQ(e.NamedArguments.at("").id, 9u);
    EXPECT_EQ(back.events[1].Type, GInputEventType::UnselectUnit);
}

// Each case steps just past one limit of the format. The same four events are also given to
// fits_wire, so the check callers can make beforehand agrees with what write_turn throws.
TEST(TurnWire, WriterRefusesWhatTheWireCannotSay)
{
    GInputEvent long_name;
    long_name.NamedArguments.emplace(std::string(256, 'n'), GScriptValue());
    GInputEvent long_text;
    long_text.NamedArguments.emplace("t", GScriptValue(std::string(65536, 't').c_str()));
    GInputEvent long_argument;
    long_argument.Arguments.emplace_back(std::string(65536, 't').c_str());
    // A type of 256 would turn into 0 in a single byte, and so pass for an event of type None.
    GInputEvent foreign_type(static_cast<GInputEventType>(256));

    struct refused {
        const char* what;
        turn_message message;
    };
    std::vector<refused> cases;
    cases.push_back({"no event", turn_message{}});
    turn_message m = empty_turn(1, 1);
    m.events.resize(256);
    cases.push_back({"256 events", m});
    for (const GInputEvent* e : {&long_name, &long_text, &long_argument, &foreign_type}) {
        m = empty_turn(1, 1);
        m.events.push_back(*e);
        cases.push_back({"an event beyond its fields", m});
    }
    // 2^30 x 4 is 2^32, which wraps to 0 in the 32-bit header and would arrive as turn 0.
    cases.push_back({"turn 2^30", empty_turn(1u << 30, 1)});
    m = empty_turn(1, 1);
    m.change = delay_change{1u << 29, 1};
    cases.push_back({"change turn 2^29", m});
    // A delay of 8 would spill into the turn: 9 x 8 + 8 = 80 reads back as turn 10 with delay 0.
    m.change = delay_change{9, 8};
    cases.push_back({"delay 8", m});

    for (const refused& c : cases)
        EXPECT_THROW(turn_wire::write_turn(c.message), std::overflow_error) << c.what;
    for (const GInputEvent* e : {&long_name, &long_text, &long_argument, &foreign_type})
        EXPECT_FALSE(turn_wire::fits_wire(*e));
    m = empty_turn(1, 1);
    m.events.resize(255);
    // Ten bytes come before the events without a delay change: identifier 1, header 4, hash 4 and
    // count 1. Each default event then takes five.
    EXPECT_EQ(turn_wire::write_turn(m).size(), 10u + 255u * 5u);
}

TEST(TurnWire, ReaderOnCutAndForeignInput)
{
    turn_message m = empty_turn(5, 9);
    m.change = delay_change{13, 2};
    GInputEvent e(GInputEventType::SetGameValue);
    e.Arguments.emplace_back("Gold");
    e.NamedArguments.emplace("k", GScriptValue(true));
    m.events.push_back(e);
    const auto bytes = turn_wire::write_turn(m);
    // Every cut of the message ends early and throws; none is taken for a turn.
    for (size_t n = 1; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        turn_message back;
        EXPECT_THROW(read_back(cut, back), stx::abstract_reader::past_end_exception) << n;
    }
    // A value of kind 6 drops the message without throwing.
    std::vector<uint8_t> foreign = turn_wire::write_turn(empty_turn(5, 9));
    // Index 13 is the low byte of the named argument count: identifier 0, header 1 to 4, hash 5 to
    // 8, event count 9, type 10, argument count 11 and 12.
    foreign[13] = 1;                        // one named argument,
    foreign.insert(foreign.end(), {0, 6});  // named "", of kind 6
    turn_message back;
    EXPECT_EQ(read_back(foreign, back), read_result::unknown_kind);
    // A repeated name keeps the last value.
    std::vector<uint8_t> twice = turn_wire::write_turn(empty_turn(5, 9));
    twice[13] = 2;
    // Each group of four is the name length 1, the name a, kind 3 for a boolean and its value,
    // first false and then true.
    twice.insert(twice.end(), {1, 'a', 3, 0, 1, 'a', 3, 1});
    // back still holds what the dropped message left in it; read_turn clears its output first, so
    // nothing of that shows up here.
    ASSERT_EQ(read_back(twice, back), read_result::ok);
    EXPECT_TRUE(back.events[0].NamedArguments.at("a").b);
}

} // namespace
