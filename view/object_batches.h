// How the map-object passes walk a frame's settled batch lists: runs of
// equal keys (textures, then mesh, then animation) and the instanced draws
// of one run through a shared instance buffer of a fixed number of records,
// a draw for every full buffer and one for the rest. Kept apart from the
// device so the order and the flushing can be checked on their own.
//
// Threads: main thread only, inside the frame's passes.
#pragma once

#include <cstdint>

#include "scene/batch_tables.h"

class GAnimation;

// The order the opaque and transparent passes call the permutations:
// mask outermost, normal innermost (NNN, NNY, NYN, NYY, YNN, YNY, YYN, YYY).
inline constexpr int gfx_orm_draw_order[gfx_orm_groups] = {0, 4, 2, 6, 1, 5, 3, 7};

// The same textures (one binding of the permutation's texture slots).
inline bool SameTextures(const GFXORMBatchEntry& a, const GFXORMBatchEntry& b)
{
    return a.base == b.base && a.mask == b.mask && a.overlay == b.overlay && a.normal == b.normal;
}
inline bool SameMesh(const GFXORMBatchEntry& a, const GFXORMBatchEntry& b) { return a.mesh == b.mesh; }
inline bool SameAnimation(const GFXORMBatchEntry& a, const GFXORMBatchEntry& b)
{
    return a.animation == b.animation;
}

// Calls run(first, last) for every run of neighbours that `same` finds equal
// in [begin, end), in list order. The lists come sorted by textures, mesh and
// animation, so a run of one level holds whole runs of the next.
template <class Same, class Run>
void ForEachRun(const GFXORMBatchEntry* begin, const GFXORMBatchEntry* end, Same same, Run&& run)
{
    while (begin != end) {
        const GFXORMBatchEntry* last = begin + 1;
        while (last != end && same(*begin, *last))
            ++last;
        run(begin, last);
        begin = last;
    }
}

// The instanced draws of the twins in [begin, end): the writer maps its
// buffer when it has no mapping open and hands out the next record (Next),
// says when the buffer is full (Full), and unmaps, giving the records written
// (Close); fill(record, entry) writes one twin and draw(count) draws that
// many instances. No empty draw is ever issued.
template <class Writer, class Fill, class Draw>
void DrawInstances(Writer& writer, const GFXORMBatchEntry* begin, const GFXORMBatchEntry* end, Fill&& fill,
                   Draw&& draw)
{
    for (const GFXORMBatchEntry* e = begin; e != end; ++e) {
        fill(writer.Next(), *e);
        if (writer.Full())
            draw(writer.Close());
    }
    if (writer.Count() != 0)
        draw(writer.Close());
}

// The animation frame a twin shows: its time plus the offset, held at the
// end time, in whole frame durations, wrapped into the frame count. An
// animation without frames or with a zero frame duration shows frame 0.
int32_t GFXAnimationFrame(const GAnimation& animation, float time, float end, float offset);
