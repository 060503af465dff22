// What the lobby server tells about alliances, trades, rankings, rooms, the
// poll, the news and the players of a channel, as the client holds it between
// reading a message and handing it to the interface's hooks. The readers own
// these; the hooks only read them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One alliance, fields in their wire order.
struct conline_alliance {
    std::string Name;
    std::string Tag;
    std::string Motto;
    uint64_t LeaderID = 0;
    std::string LeaderName;
    uint64_t TreasurerID = 0;
    std::string TreasurerName;
    uint64_t RecruiterID = 0;
    std::string RecruiterName;
    uint32_t Color = 0;
    uint32_t Symbol = 0;
    uint32_t Bank = 0;
    uint32_t MemberCap = 0;
    uint32_t MemberCount = 0;
};

// One trade offer; the buyer fields stay 0 and empty while nobody has bought it.
struct conline_trade {
    uint64_t SellerID = 0;
    std::string SellerName;
    int32_t OfferType = 0;
    int32_t OfferQuantity = 0;
    int32_t CostType = 0;
    int32_t CostQuantity = 0;
    uint64_t BuyerID = 0;
    std::string BuyerName;
};

// Players by name (byte order; equal names keep their arrival order) with
// their user ids: a channel's client list and an alliance's members.
using conline_name_map = std::multimap<std::string, uint64_t>;

struct conline_ranking_entry {
    int32_t value = 0;
    std::string name;
};
using conline_ranking_list = std::vector<conline_ranking_entry>;

// The room counts of one kind of match. The key is the 8 key bytes read as one
// little-endian number: match type in the low four bytes, then players wanted,
// map, region and a byte that only orders.
struct conline_room_count {
    uint32_t rooms = 0;
    uint32_t population = 0;

    static uint32_t match_type(uint64_t key) { return static_cast<uint32_t>(key); }
    static uint8_t players_wanted(uint64_t key) { return static_cast<uint8_t>(key >> 32); }
    static uint8_t map(uint64_t key) { return static_cast<uint8_t>(key >> 40); }
    static uint8_t region(uint64_t key) { return static_cast<uint8_t>(key >> 48); }
};
using conline_room_count_map = std::map<uint64_t, conline_room_count>;

// A poll's options by their own numbers.
struct conline_poll_option {
    uint32_t vote_count = 0;
    std::string text;
};
using conline_poll_options = std::map<uint32_t, conline_poll_option>;

// The news items' texts one after another, three per item: date, title, body.
using conline_news_list = std::vector<std::string>;

// The name scripts see for a region number.
inline const char* region_name(uint32_t region)
{
    static const char* const names[] = {"africa", "asia", "europe", "oceana", "south america", "north america"};
    return region < 6 ? names[region] : "general";
}
