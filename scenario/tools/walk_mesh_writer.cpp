/*
 * Turns a text description of a walk mesh into the bytes of its binary file. Each line gets its
 * own stream: the first word picks the statement, the small readers take its operands, and a
 * leftover word is refused. The first bad line throws, so a caller gets a whole mesh or none. The
 * byte writer checks nothing itself and relies on what the parser guarantees: at least one vertex,
 * and indices within the vertex list.
 */
#include "scenario/tools/walk_mesh_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

constexpr size_t kMaxVertices = 65535; // indices are 16 bits

[[noreturn]] void Refuse(int line, const std::string& what)
{
    throw walk_mesh_refusal("line " + std::to_string(line) + ": " + what);
}

float ReadFloat(std::istringstream& words, int line)
{
    std::string word;
    if (!(words >> word))
        Refuse(line, "missing number");
    size_t used = 0;
    float value = 0.0f;
    try {
        value = std::stof(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stof stops at the first character it cannot use, so "1.5x" gives used 3 against a size of 4
    // and is refused. A throw leaves used at 0, which no extracted word's size matches; the finite
    // test turns away "nan" and "inf", which stof accepts.
    if (used != word.size() || !std::isfinite(value))
        Refuse(line, "bad number \"" + word + "\"");
    return value;
}

uint16_t ReadIndex(std::istringstream& words, int line, size_t vertex_count)
{
    std::string word;
    if (!(words >> word))
        Refuse(line, "missing vertex number");
    if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
        Refuse(line, "bad vertex number \"" + word + "\"");
    // Five digits at most cannot overflow stoul, and the test below keeps the value under 65535,
    // so the cast to 16 bits loses nothing.
    const unsigned long value = std::stoul(word);
    if (value >= vertex_count)
        Refuse(line, "vertex " + word + " is not defined above");
    return static_cast<uint16_t>(value);
}

void ExpectEnd(std::istringstream& words, int line)
{
    std::string rest;
    if (words >> rest)
        Refuse(line, "unexpected \"" + rest + "\"");
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutF32(std::string& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

void PutU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

} // namespace

walk_mesh_description ParseWalkMeshDescription(const std::string& text)
{
    walk_mesh_description mesh;
    std::istringstream lines(text);
    std::string line_text;
    int line = 0;
    while (std::getline(lines, line_text)) {
        ++line;
        line_text = line_text.substr(0, line_text.find('#'));
        std::istringstream words(line_text);
        std::string statement;
        if (!(words >> statement))
            continue;
        if (statement == "vertex") {
            if (mesh.vertices.size() == kMaxVertices)
                Refuse(line, "more than 65535 vertices");
            walk_mesh_description::vertex v;
            v.x = ReadFloat(words, line);
            v.y = ReadFloat(words, line);
            v.z = ReadFloat(words, line);
            mesh.vertices.push_back(v);
        } else if (statement == "triangle") {
            // Indices are checked against the vertices read so far, so a triangle must come after
            // its corners.
            for (int corner = 0; corner < 3; ++corner)
                mesh.indices.push_back(ReadIndex(words, line, mesh.vertices.size()));
        } else {
            Refuse(line, "unknown statement \"" + statement + "\"");
        }
        ExpectEnd(words, line);
    }
    if (mesh.indices.empty())
        throw walk_mesh_refusal("the mesh has no triangle");
    return mesh;
}

std::string WalkMeshFileBytes(const walk_mesh_description& mesh)
{
    // Starting from a real vertex rather than zero keeps the origin out of the box when the mesh
    // lies away from it.
    walk_mesh_description::vertex low = mesh.vertices.front();
    walk_mesh_description::vertex high = low;
    float radius = 0.0f;
    float flat_radius = 0.0f;
    for (const auto& v : mesh.vertices) {
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        // Both radii are measured from the mesh's origin, not the box's centre: (3, 4, 12) gives
        // 13 and a flat 5.
        radius = std::max(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        flat_radius = std::max(flat_radius, std::sqrt(v.x * v.x + v.y * v.y));
    }
    // The header takes 44 bytes, then 2 per index and 12 per vertex, unpadded: one triangle on
    // three vertices makes 44 + 6 + 36 = 86.
    std::string out = "WALK";
    PutU32(out, static_cast<uint32_t>(mesh.vertices.size()));
    PutU32(out, static_cast<uint32_t>(mesh.indices.size() / 3));
    for (float f : {low.x, low.y, low.z, high.x, high.y, high.z, radius, flat_radius})
        PutF32(out, f);
    for (uint16_t i : mesh.indices)
        PutU16(out, i);
    for (const auto& v : mesh.vertices)
        for (float f : {v.x, v.y, v.z})
            PutF32(out, f);
    return out;
}
