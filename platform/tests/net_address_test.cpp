/*
 * Pins the binary and text forms of addresses and GUIDs against values written out by hand, then
 * reads the binary forms back to show that both directions agree. The parser is fed well-formed
 * and malformed text, with a default port that shows when the text named none. Equality leaves out
 * the slot index, so the round trips compare the index separately. The tests share no state and
 * can run in any order.
 */
#include "platform/net_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using net::system_address;

TEST(NetAddress, BinaryFormsHaveTheirFixedLayout)
{
    system_address a{net::af_inet, 0x7F000001, 30844, 3};
    // Port 30844 is 0x787C. It stands high byte first at bytes 2 and 3, and again low byte first
    // at 16 and 17, before the slot index 3. The address runs from its highest octet to its
    // lowest, and bytes 8 to 15 are zero.
    std::vector<uint8_t> expected = {2, 0, 0x78, 0x7C, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0x78, 3, 0};
    auto bytes = net::to_binary(a);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    std::optional<system_address> back = net::address_from_binary(bytes.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
    // Checked apart, since the comparison above would pass with any index.
    EXPECT_EQ(back->system_index, 3);

    auto unassigned = net::to_binary(net::unassigned_system_address);
    EXPECT_EQ(unassigned[0], 2);
    // The unassigned index fills both of its bytes, while the family is still 2.
    EXPECT_EQ(unassigned[18], 0xFF);
    EXPECT_EQ(unassigned[19], 0xFF);

    // Only the family byte changes, so the refusal can have no other cause.
    bytes[0] = 10; // another family
    EXPECT_FALSE(net::address_from_binary(bytes.data()));

    net::guid g{0x0123456789ABCDEFull, 7};
    // The value is written low byte first, then the index, then zeros up to 16 bytes.
    std::vector<uint8_t> guid_expected = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 7, 0, 0, 0, 0, 0, 0, 0};
    auto guid_bytes = net::to_binary(g);
    EXPECT_EQ(std::vector<uint8_t>(guid_bytes.begin(), guid_bytes.end()), guid_expected);
    net::guid guid_back = net::guid_from_binary(guid_bytes.data());
    EXPECT_EQ(guid_back.value, g.value);
    EXPECT_EQ(guid_back.system_index, 7);
    auto none = net::to_binary(net::unassigned_guid);
    EXPECT_TRUE(net::guid_from_binary(none.data()).is_unassigned());
}

TEST(NetAddress, TextForms)
{
    // The first octet is the highest byte: C0, A8, 0A, 05 read as 192, 168, 10, 5.
    system_address a{net::af_inet, 0xC0A80A05, 7001, 0};
    EXPECT_EQ(net::address_to_string(a, false), "192.168.10.5");
    EXPECT_EQ(net::address_to_string(a, true), "192.168.10.5|7001");
    EXPECT_EQ(net::address_to_string(net::unassigned_system_address, true), "0.0.0.0|0");
    EXPECT_EQ(net::guid_to_string(net::guid{0, 0}), "0");
    EXPECT_EQ(net::guid_to_string(net::unassigned_guid), "18446744073709551615");
    EXPECT_EQ(net::parse_guid("18446744073709551615")->value, ~uint64_t{0});
    // One more than the largest 64-bit value must fail and not wrap round to 0.
    EXPECT_FALSE(net::parse_guid("18446744073709551616"));
    EXPECT_FALSE(net::parse_guid("12a"));
    EXPECT_FALSE(net::parse_guid(""));
}

TEST(NetAddress, ParsingTakesOnlyDottedAddresses)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t ip;
        uint16_t port;
    };
    // Port 99 is the default passed to the parser, expected where the text has no port. An
    // explicit 0 is kept, and a separator with nothing behind it is an error, not a request for
    // the default.
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001, 99},
        {"127.0.0.1|30844", true, 0x7F000001, 30844},
        {"10.1.2.3:65535", true, 0x0A010203, 65535},
        {"255.255.255.255", true, 0xFFFFFFFF, 99},
        {"0.0.0.0|0", true, 0, 0},
        {"256.0.0.1", false, 0, 0},
        {"1.2.3", false, 0, 0},
        {"1.2.3.4.5", false, 0, 0},
        {"1..2.3", false, 0, 0},
        {"1.2.3.4|", false, 0, 0},
        {"1.2.3.4|65536", false, 0, 0},
        {"1.2.3.4|-1", false, 0, 0},
        {"1.2.3.4 ", false, 0, 0},
        {"0001.2.3.4", false, 0, 0},
        {"localhost", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<system_address> a = net::parse_address(c.text, 99);
        EXPECT_EQ(bool(a), c.ok) << c.text;
        // Guards the dereference; the zeros in the failing rows are only fillers.
        if (a && c.ok) {
            EXPECT_EQ(a->ip, c.ip) << c.text;
            EXPECT_EQ(a->port, c.port) << c.text;
        }
    }
}

TEST(NetAddress, EqualityIgnoresTheSlotIndex)
{
    system_address a{net::af_inet, 0x7F000001, 5000, 1};
    system_address b{net::af_inet, 0x7F000001, 5000, 9};
    // Shares its index with a but not its port, so the port alone makes them differ.
    system_address c{net::af_inet, 0x7F000001, 5001, 1};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ((net::guid{5, 1}), (net::guid{5, 2}));
    EXPECT_TRUE(net::unassigned_system_address.is_unassigned());
}

} // namespace
