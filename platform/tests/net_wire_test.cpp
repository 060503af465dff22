#include "platform/net_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using net::wire::control_message;
using net::wire::control_type;

net::system_address addr(uint32_t ip, uint16_t port) { return net::system_address{net::af_inet, ip, port, 0xFFFF}; }

std::vector<control_message> one_of_each()
{
    std::vector<control_message> all;
    auto add = [&](control_type t) -> control_message& {
        all.emplace_back();
        all.back().type = t;
        return all.back();
    };
    control_message& hello = add(control_type::hello);
    hello.version = 7;
    hello.id = 0x1122334455667788ull;
    hello.password = "secret";
    add(control_type::hello).id = 1; // no password
    control_message& welcome = add(control_type::welcome);
    welcome.version = 7;
    welcome.id = 42;
    welcome.address = addr(0x7F000001, 30844);
    control_message& refuse = add(control_type::refuse);
    refuse.code = 25;
    refuse.version = 3;
    add(control_type::punch_request).id = 99;
    control_message& failed = add(control_type::punch_failed);
    failed.id = 99;
    failed.code = 62;
    control_message& go = add(control_type::punch_go);
    go.id = 5;
    go.address = addr(0x0A000001, 4000);
    go.number = 77;
    go.code = 1;
    control_message& request = add(control_type::forward_request);
    request.target = addr(0x0A000002, 4001);
    request.number = 16000;
    control_message& reply = add(control_type::forward_reply);
    reply.code = 0;
    reply.source = addr(1, 2);
    reply.target = addr(3, 4);
    reply.relay = addr(5, 6);
    control_message& notice = add(control_type::forward_notice);
    notice.source = addr(1, 2);
    notice.target = addr(3, 4);
    notice.relay = addr(5, 6);
    add(control_type::nat_type_request);
    add(control_type::nat_type_reply).address = addr(0x7F000001, 1);
    return all;
}

void expect_same(const control_message& a, const control_message& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.relay, b.relay);
}

TEST(NetWire, EveryControlMessageRoundTripsAndHasOneExactLength)
{
    const size_t sizes[] = {22, 16, 35, 4, 9, 10, 34, 45, 62, 61, 1, 21};
    std::vector<control_message> all = one_of_each();
    ASSERT_EQ(all.size(), std::size(sizes));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(int(all[i].type));
        std::vector<uint8_t> bytes = net::wire::encode(all[i]);
        EXPECT_EQ(bytes.size(), sizes[i]);
        std::optional<control_message> back = net::wire::decode_control(bytes.data(), bytes.size());
        ASSERT_TRUE(back);
        expect_same(*back, all[i]);
        // Every shorter prefix and one byte more are refused, never read past.
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            std::string why;
            EXPECT_FALSE(net::wire::decode_control(prefix.data(), prefix.size(), &why)) << n;
            EXPECT_FALSE(why.empty());
        }
        std::vector<uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(net::wire::decode_control(longer.data(), longer.size()));
    }
}

TEST(NetWire, BadFieldsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> hello = net::wire::encode(one_of_each()[0]);
    std::vector<uint8_t> bad_magic = hello;
    bad_magic[1] ^= 1;
    std::vector<uint8_t> long_password = hello;
    long_password[15] = 200; // claims 200 password bytes, has 6
    std::vector<uint8_t> welcome = net::wire::encode(one_of_each()[2]);
    welcome[15] = 10; // address family
    const Case cases[] = {
        {"unknown type", {99}},
        {"type 0", {0}},
        {"bad magic", bad_magic},
        {"password longer than the message", long_password},
        {"address of another family", welcome},
        {"unknown refusal", {3, 17, 1, 0}},
        {"punch failure out of range", {11, 1, 0, 0, 0, 0, 0, 0, 0, 67}},
        {"forwarding result out of range",
         [] {
             control_message m;
             m.type = control_type::forward_reply;
             m.code = 0;
             auto b = net::wire::encode(m);
             b[1] = 5;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(net::wire::decode_control(c.bytes.data(), c.bytes.size(), &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_FALSE(net::wire::decode_control(nullptr, 0));
}

TEST(NetWire, RawDatagrams)
{
    net::wire::raw_message probe{net::wire::raw_type::probe_ack, 0xA1B2C3D4, 0x0102030405060708ull};
    std::vector<uint8_t> bytes = net::wire::encode(probe);
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 0x7E);
    EXPECT_TRUE(net::wire::is_raw(bytes.data(), bytes.size()));
    std::optional<net::wire::raw_message> back = net::wire::decode_raw(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, probe.type);
    EXPECT_EQ(back->punch_id, probe.punch_id);
    EXPECT_EQ(back->sender, probe.sender);

    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(net::wire::decode_raw(bytes.data(), n)) << n;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(1);
    EXPECT_FALSE(net::wire::decode_raw(longer.data(), longer.size()));
    std::vector<uint8_t> unknown = bytes;
    unknown[4] = 9;
    EXPECT_FALSE(net::wire::decode_raw(unknown.data(), unknown.size()));
    // ENet's own headers never carry the compression flag here, so they never look raw.
    const uint8_t enet_connect[] = {0x8F, 0xFF, 0, 0};
    EXPECT_FALSE(net::wire::is_raw(enet_connect, sizeof enet_connect));
}

} // namespace
