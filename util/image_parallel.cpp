// Block-parallel pixel work: the target's box is cut into four bands (of
// slices when the source is a volume, else of rows) and each band runs on its
// own asynchronous task. Bands never share a target pixel.
#include <array>
#include <exception>
#include <future>

#include "util/image.h"

namespace stx::image {

namespace {

constexpr int band_count = 4;

struct range {
    int lo;
    int hi;
};

// Band i of [lo, hi); the last band always ends at hi.
range band(range whole, int i)
{
    const int span = whole.hi - whole.lo;
    const int lo = whole.lo + span * i / band_count;
    const int hi = i == band_count - 1 ? whole.hi : whole.lo + span * (i + 1) / band_count;
    return {lo, hi};
}

// Nearest-neighbour position on the source axis [s.lo, s.hi) of target t in [tr.lo, tr.hi).
int scale(int t, range tr, range s)
{
    const int span = tr.hi - tr.lo;
    if (span <= 0)
        return s.lo;
    return static_cast<int>(s.lo + static_cast<int64_t>(s.hi - s.lo) * (t - tr.lo) / span);
}

struct band_job {
    range source_x, source_y, source_z;
    range target_x, target_y, target_z;
    range rows;    // rows visited
    range slices;  // slices visited
};

void run_band(const band_job& job, const block_callback& callback)
{
    for (int z = job.slices.lo; z < job.slices.hi; ++z) {
        const int sz = scale(z, job.target_z, job.source_z);
        for (int y = job.rows.lo; y < job.rows.hi; ++y) {
            const int sy = scale(y, job.target_y, job.source_y);
            for (int x = job.target_x.lo; x < job.target_x.hi; ++x)
                callback(math::vector3<int>(scale(x, job.target_x, job.source_x), sy, sz),
                         math::vector3<int>(x, y, z));
        }
    }
}

} // namespace

void abstract_image_readable::parallel_for_each_block(const abstract_image_readable& target,
                                                      const block_callback& callback) const
{
    const image_box& s = box;
    const image_box& t = target.box;
    band_job whole{{s.x0, s.x1}, {s.y0, s.y1}, {s.z0, s.z1},
                   {t.x0, t.x1}, {t.y0, t.y1}, {t.z0, t.z1},
                   {t.y0, t.y1}, {0, 1}};
    const bool by_slices = depth > 0;
    if (by_slices)
        whole.slices = whole.target_z;

    std::array<std::future<void>, band_count> tasks;
    for (int i = 0; i < band_count; ++i) {
        band_job job = whole;
        if (by_slices)
            job.slices = band(whole.target_z, i);
        else
            job.rows = band(whole.target_y, i);
        tasks[i] = std::async([job, &callback] { run_band(job, callback); });
    }
    // Every task is waited for before the first failure, if any, propagates.
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            task.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace stx::image
