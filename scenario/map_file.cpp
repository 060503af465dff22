/*
 * Converts between the map file's bytes and plain vectors. Reading takes two calls on one stream,
 * header then arrays, and the caller works out the vertex count in between, which is its chance to
 * refuse a size. Header integers are built byte by byte, but arrays move as raw memory, so their
 * element types must have the file's layout.
 */
#include "scenario/map_file.h"

#include <algorithm>

namespace {

uint32_t ReadU32(stx::abstract_reader& reader)
{
    uint8_t b[4];
    reader.read(b, 4);
    // Shifting makes the result independent of the machine's byte order: bytes 0x10 0x27 0 0 give
    // 10000.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void WriteU32(stx::abstract_writer& writer, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    writer.write(b, 4);
}

template <class T>
void ReadArray(stx::abstract_reader& reader, std::vector<T>& v, uint32_t count)
{
    v.assign(count, T());
    // A count of zero leaves an empty vector and takes nothing from the stream.
    if (count)
        reader.read(v.data(), static_cast<uint32_t>(count * sizeof(T)));
}

template <class T>
void WriteArray(stx::abstract_writer& writer, const std::vector<T>& v)
{
    if (!v.empty())
        writer.write(v.data(), static_cast<uint32_t>(v.size() * sizeof(T)));
}

} // namespace

GMapBinHeader ReadMapBinHeader(stx::abstract_reader& reader)
{
    constexpr uint32_t piece = 4096;
    GMapBinHeader header;
    uint32_t remaining = ReadU32(reader);
    while (remaining > 0) {
        // A length of 10000 is read as 4096, 4096 and 1808 bytes.
        const uint32_t n = std::min(remaining, piece);
        const size_t at = header.name.size();
        header.name.resize(at + n);
        reader.read(header.name.data() + at, n);
        remaining -= n;
    }
    header.width = ReadU32(reader);
    header.height = ReadU32(reader);
    return header;
}

void ReadMapBinArrays(stx::abstract_reader& reader, uint32_t vertex_count, std::vector<int16_t>& heights,
                      std::vector<uint8_t> (&layers)[GAIMap::layer_count], std::vector<GWaterRecord>& water)
{
    ReadArray(reader, heights, vertex_count);
    for (std::vector<uint8_t>& layer : layers)
        ReadArray(reader, layer, vertex_count);
    ReadArray(reader, water, vertex_count);
}

void WriteMapBin(stx::abstract_writer& writer, const std::string& name, uint32_t width, uint32_t height,
                 const std::vector<int16_t>& heights, const std::vector<uint8_t> (&layers)[GAIMap::layer_count],
                 const std::vector<GWaterRecord>& water)
{
    WriteU32(writer, static_cast<uint32_t>(name.size()));
    writer.write(name);
    WriteU32(writer, width);
    WriteU32(writer, height);
    // The order must stay that of ReadMapBinArrays, as nothing in the file marks where an array
    // starts.
    WriteArray(writer, heights);
    for (const std::vector<uint8_t>& layer : layers)
        WriteArray(writer, layer);
    WriteArray(writer, water);
}
