// The inline markup of GUI texts: <span color='RRGGBB' name='...'>content</span>
// colours and names a part of a text. ParseSpanMarkup turns a marked-up text
// into the plain text shown, a colour map and a map of named spans. Every
// position in the results counts code points of the plain text, never bytes.
// Spans do not nest: the first "</span>" closes the span, and a "<span "
// inside a span's content is copied as it stands. Malformed markup ends the
// parse where it goes wrong; what came before stays. A pure function.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "render/dxfont.h"

using GUISpanColor = std::array<float, 3>;

struct GUINamedSpan {
    int32_t end = 0; // the position just after the span's last character
    std::string name;

    friend bool operator==(const GUINamedSpan&, const GUINamedSpan&) = default;
};

// The first character's position to the span.
using GUINamedSpanMap = std::map<int32_t, GUINamedSpan>;

// Appends the plain text of markup to text (which may hold text already;
// positions count from its start) and adds the markup's entries to the maps.
// An empty colour map first gets 0 -> default_colour; the text after a
// coloured span returns to default_colour.
void ParseSpanMarkup(const std::string& markup, const GUISpanColor& default_colour, std::string& text,
                     dxfont::colour_runs& colours, GUINamedSpanMap& spans);
