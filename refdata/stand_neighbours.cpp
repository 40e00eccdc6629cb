#include "refdata/stand_neighbours.h"

#include "core/geodesy.h"
#include "core/units.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool lf_isNeighbour(const ParkPos& a, const ParkPos& b) {
    return a.sid != b.sid && a.radius + b.radius > 1.1 * gf_distanceNm({a.lat, a.lon}, {b.lat, b.lon});
}

// The radius classes: class 0 up to this radius (nautical miles), each further class twice the one
// before.
constexpr double smallestClassNm = 0.01;

int lf_classOf(double radiusNm) {
    if (!(radiusNm > smallestClassNm)) return 0;
    int exponent = 0;
    std::frexp(radiusNm / smallestClassNm, &exponent);
    return exponent;
}

struct Cell {
    std::int64_t row;
    std::int64_t col;
    auto operator<=>(const Cell&) const = default;
};

// The stands of one radius class in a grid of cells at least as large as two of its largest radii / 1.1:
// a stand of this class or a smaller one can only have neighbours of this class in the cells around its
// own. The stands are kept by cell: counted into one block of cells row by row when the block is not much
// larger than the number of stands, else sorted by cell.
class RadiusClass {
public:
    double maxRadius = -HUGE_VAL;
    double cellNm = 0.0;
    std::vector<std::uint32_t> stands;

    Cell cellOf(double north, double east) const {
        return {static_cast<std::int64_t>(std::floor(north / cellNm)),
                static_cast<std::int64_t>(std::floor(east / cellNm))};
    }

    void index(const std::vector<Cell>& cells) {
        Cell low{INT64_MAX, INT64_MAX};
        Cell high{INT64_MIN, INT64_MIN};
        for (const std::uint32_t i : stands) {
            low = {std::min(low.row, cells[i].row), std::min(low.col, cells[i].col)};
            high = {std::max(high.row, cells[i].row), std::max(high.col, cells[i].col)};
        }
        // One cell more on every side, so that the cells around a stand of the block are in it.
        const auto rows = static_cast<std::uint64_t>(high.row - low.row) + 3;
        cols_ = static_cast<std::uint64_t>(high.col - low.col) + 3;
        const std::uint64_t limit = 4 * stands.size() + 1024;
        block_ = rows <= limit && cols_ <= limit && rows * cols_ <= limit;
        if (!block_) {
            sorted_.clear();
            for (const std::uint32_t i : stands)
                sorted_.push_back({cells[i], i});
            std::sort(sorted_.begin(), sorted_.end());
            return;
        }
        origin_ = {low.row - 1, low.col - 1};
        start_.assign(static_cast<std::size_t>(rows * cols_) + 1, 0);
        for (const std::uint32_t i : stands)
            ++start_[slotOf(cells[i]) + 1];
        for (std::size_t k = 1; k < start_.size(); ++k)
            start_[k] += start_[k - 1];
        members_.resize(stands.size());
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        for (const std::uint32_t i : stands)
            members_[next[slotOf(cells[i])]++] = i;
    }

    // fn(stand) for the stands of the three cells from (row, col - 1) to (row, col + 1).
    template <typename Fn> void forEachAround(std::int64_t row, std::int64_t col, Fn&& fn) const {
        if (block_) {
            const std::int64_t rows = static_cast<std::int64_t>(start_.size() / cols_);
            const std::int64_t from = std::max(col - 1, origin_.col);
            const std::int64_t to = std::min(col + 1, origin_.col + static_cast<std::int64_t>(cols_) - 1);
            if (row < origin_.row || row >= origin_.row + rows || from > to) return;
            for (std::uint32_t k = start_[slotOf({row, from})]; k < start_[slotOf({row, to}) + 1]; ++k)
                fn(members_[k]);
            return;
        }
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), Sorted{{row, col - 1}, 0});
        for (; it != sorted_.end() && it->cell.row == row && it->cell.col <= col + 1; ++it)
            fn(it->stand);
    }

private:
    struct Sorted {
        Cell cell;
        std::uint32_t stand;
        auto operator<=>(const Sorted&) const = default;
    };

    std::size_t slotOf(const Cell& c) const {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(c.row - origin_.row) * cols_ +
                                        static_cast<std::uint64_t>(c.col - origin_.col));
    }

    bool block_ = false;
    Cell origin_{};
    std::uint64_t cols_ = 0;
    std::vector<std::uint32_t> start_; // block: the stands of slot k are members_[start_[k] .. start_[k + 1])
    std::vector<std::uint32_t> members_;
    std::vector<Sorted> sorted_;
};

} // namespace

// Two stands can only be neighbours within (their radii) / 1.1 of each other. The stands are grouped by
// radius into classes that double in size, each class in a grid of cells of its own reach; each pair is
// looked for once, from the stand of the smaller class, in the cells around it in the larger class's grid
// (for a pair of one class, from its first stand). A pair that a flat-earth measure (never longer than
// the distance, with a margin) already sets too far apart is not measured. A layout of n stands is so
// searched in n log n, whatever the sizes of its stands.
void gf_setNeighbours(std::vector<ParkPos>& stands) {
    const std::size_t n = stands.size();
    if (n == 0) return;
    const double nmPerDegree = gf_distanceNm({0.0, 0.0}, {1.0, 0.0});
    const double lon0 = stands.front().lon;
    // Flat positions in nautical miles: north, and east measured from the first stand (an airport on the
    // date line stays in one piece), narrowed to the narrowest meridian spacing of the stands' band.
    // With the radius beside the position: read for every pair looked at, from the stands it missed the
    // cache.
    struct Flat {
        double north;
        double east;
        double radius;
        int radiusClass;
    };
    std::vector<Flat> flat(n);
    double maxAbsLat = 0.0;
    int classCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ParkPos& s = stands[i];
        s.adjacent.clear();
        maxAbsLat = std::max(maxAbsLat, std::abs(s.lat));
        flat[i] = {s.lat * nmPerDegree, std::remainder(s.lon - lon0, 360.0) * nmPerDegree, s.radius,
                   lf_classOf(s.radius)};
        classCount = std::max(classCount, flat[i].radiusClass + 1);
    }
    const double cosLat = std::max(std::cos(std::min(maxAbsLat + 0.5, 90.0) * radiansPerDegree), 1e-3);
    std::vector<RadiusClass> classes(static_cast<std::size_t>(classCount));
    for (std::size_t i = 0; i < n; ++i) {
        flat[i].east *= cosLat;
        RadiusClass& c = classes[static_cast<std::size_t>(flat[i].radiusClass)];
        c.maxRadius = std::max(c.maxRadius, flat[i].radius);
    }
    for (std::size_t i = 0; i < n; ++i)
        classes[static_cast<std::size_t>(flat[i].radiusClass)].stands.push_back(
            static_cast<std::uint32_t>(i));
    std::vector<Cell> cells(n);
    for (RadiusClass& c : classes) {
        if (c.stands.empty()) continue;
        // A little larger than the reach, never so small that the cell numbers overflow.
        c.cellNm = std::max(2.0 * c.maxRadius / 1.1 * 1.05, 1e-4);
        for (const std::uint32_t i : c.stands)
            cells[i] = c.cellOf(flat[i].north, flat[i].east);
        c.index(cells);
    }

    const auto consider = [&](std::size_t i, std::size_t j) {
        const double reach = (flat[i].radius + flat[j].radius) / 1.1 * 1.01;
        const double dy = flat[j].north - flat[i].north;
        const double dx = flat[j].east - flat[i].east;
        if (reach <= 0.0 || dx * dx + dy * dy >= reach * reach) return;
        // Each list by its own stand's measure, as the rule is written.
        if (lf_isNeighbour(stands[i], stands[j])) stands[i].adjacent.push_back(stands[j].sid);
        if (lf_isNeighbour(stands[j], stands[i])) stands[j].adjacent.push_back(stands[i].sid);
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = flat[i].radiusClass; k < classCount; ++k) {
            const RadiusClass& c = classes[static_cast<std::size_t>(k)];
            if (c.stands.empty()) continue;
            const bool ownClass = k == flat[i].radiusClass;
            const Cell home = ownClass ? cells[i] : c.cellOf(flat[i].north, flat[i].east);
            for (std::int64_t r = home.row - 1; r <= home.row + 1; ++r)
                c.forEachAround(r, home.col, [&](std::uint32_t j) {
                    if (!ownClass || j > i) consider(i, j);
                });
        }
    }
    for (ParkPos& s : stands)
        std::sort(s.adjacent.begin(), s.adjacent.end());
}
