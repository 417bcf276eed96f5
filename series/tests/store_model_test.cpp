// Differential test: a literal singly linked list model of the point store,
// driven with long random operation sequences next to the real store and
// compared after every step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DataSeries.h"
#include "DeferralScope.h"

namespace {

// The list algorithm step by step: tail test, walk from the head, overwrite
// or link in, then the bounds in their order of tests.
class ListModel {
public:
    // Each node owns its successor, so dropping a link frees the rest of the chain unless that
    // rest is moved out first.
    struct Node {
        int id;
        double x, y;
        std::unique_ptr<Node> next;
    };

    ~ListModel() {
        while (first) first = std::move(first->next);  // iterative, no deep recursion
    }

    std::unique_ptr<Node> first;
    Node* last = nullptr;
    // Ids start at 1 and count up as nodes are made. Removing a duplicate lowers count but leaves
    // lastId alone, so an id is not reused.
    int count = 0, lastId = 0;
    // yMin and yMax are held relative to zero, xMin and xMax as plain X values. While stale is
    // set, all four may lag behind the points.
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0, zero = 0;
    bool stale = false, autoZero = false, allowDup = false;
    std::vector<int> codes;

    void AddPoint(double x, double y) {
        const double t = 0;
        // Takes the next id and raises count, so it must run only where a node is really linked
        // in; overwriting a point keeps its id.
        auto make = [&]() {
            auto n = std::make_unique<Node>();
            n->id = ++lastId;
            n->x = x;
            n->y = y;
            ++count;
            return n;
        };
        if (!first) {
            first = make();
            last = first.get();
        } else if (!(last->x > x)) {
            // Here x is at or beyond the last X. An equal X is appended after its equals when
            // duplicates are allowed, and otherwise overwrites the last point.
            if (allowDup || x - t > last->x) {
                last->next = make();
                last = last->next.get();
            } else {
                last->x = x;
                last->y = y;
            }
        } else {
            Node* prev = nullptr;
            Node* cur = first.get();
            // No null test is needed: the last X is greater than x, so the walk stops there at the
            // latest. It halts at the first X not below x, so with duplicates a 3 added to 1, 3,
            // 3, 5 goes before the older 3s, unlike at the tail.
            while (x - t > cur->x) {
                prev = cur;
                cur = cur->next.get();
            }
            if (allowDup || std::fabs(cur->x - x) > t) {
                // The new node always lands in front of cur, so last stays correct.
                auto n = make();
                if (prev == nullptr) {
                    n->next = std::move(first);
                    first = std::move(n);
                } else {
                    n->next = std::move(prev->next);
                    prev->next = std::move(n);
                }
            } else {
                cur->x = x;
                cur->y = y;
            }
        }
        // Also true when the sole point is overwritten; the bounds then start afresh and stale is
        // cleared.
        if (count == 1) {
            xMin = xMax = x;
            if (autoZero) zero = y;
            yMin = yMax = y - zero;
            stale = false;
        } else if (autoZero && y < zero) {
            // A lower zero shifts all relative Y values, so the bounds are left as they are until
            // recalculated. With Y 5 and then 3, zero becomes 3 while yMax stays 0; RecalcBounds
            // then makes it 2.
            zero = y;
            stale = true;
        } else if (!stale) {
            // Bounds only widen here: overwriting a Y of 9 with 2 keeps the old maximum.
            const double d = y - zero;
            if (d < yMin) yMin = d;
            if (d > yMax) yMax = d;
            if (x < xMin) xMin = x;
            if (x > xMax) xMax = x;
        }
        codes.push_back(1);
    }

    // Keeps the first point of each run of equal X, with its id and Y.
    void DeleteDuplicates() {
        Node* cur = first.get();
        while (cur != nullptr && cur->next) {
            if (std::fabs(cur->next->x - cur->x) > 0) {
                cur = cur->next.get();
            } else {
                // cur stays put after a removal so that longer runs collapse too: 1, 1, 1, 2
                // becomes 1, 2.
                cur->next = std::move(cur->next->next);
                --count;
                stale = true;
            }
        }
        // The old tail may just have been freed, so last is found again from the head.
        last = first.get();
        while (last != nullptr && last->next) last = last->next.get();
        // Tests the flag, not whether this call removed something: bounds that were already stale
        // are enough to report a code.
        if (stale) codes.push_back(1);
    }

    // Reports no code, and on an empty list leaves even stale untouched.
    void RecalcBounds() {
        if (!first) return;
        xMin = xMax = first->x;
        yMin = yMax = first->y;
        double z = first->y;
        for (Node* p = first.get(); p != nullptr; p = p->next.get()) {
            if (p->x < xMin) xMin = p->x;
            if (p->x > xMax) xMax = p->x;
            if (p->y < yMin) yMin = p->y;
            if (p->y > yMax) yMax = p->y;
            if (p->y < z) z = p->y;
        }
        // Zero must be settled before it is subtracted. With autoZero, Y values 5, 3, 9 give zero
        // 3 and bounds 0 to 6.
        if (autoZero) zero = z;
        yMin -= zero;
        yMax -= zero;
        stale = false;
    }

    // Leaves zero itself as it was; a later recalculation or a lower Y moves it.
    void SetAutoZero(bool v) {
        if (v == autoZero) return;
        autoZero = v;
        stale = true;
        codes.push_back(2);
    }

    void SetZeroValue(double v) {
        // With autoZero on, even an unchanged value counts as a change, because it switches
        // autoZero off.
        if (autoZero || v != zero) {
            zero = v;
            autoZero = false;
            stale = true;
            codes.push_back(2);
        }
    }

    void SetAllowDuplicates(bool v) {
        if (v == allowDup) return;
        allowDup = v;
        if (!v) DeleteDuplicates();
    }
};

struct ModelRun {
    const char* name;
    unsigned seed;
    int steps;
    int xRange;      // X drawn from 0 .. xRange - 1 (halves included)
    int dupPercent;  // chance that AllowDuplicates is switched on at a switch
    // Deferred insertion from this many points, batches of this size (0:
    // the store's own settings); the points are then read only every
    // readEvery steps, so that batches and runs build up between reads.
    std::size_t deferFrom = 0;
    std::size_t batch = 0;
    int readEvery = 1;
};


class StoreVsModel : public ::testing::TestWithParam<ModelRun> {};

TEST_P(StoreVsModel, AgreeAfterEveryStep) {
    const ModelRun& run = GetParam();
    // Declared before the series, so it is destroyed after it.
    const DeferralScope deferral(run.deferFrom, run.batch);
    std::mt19937 g(run.seed);
    std::vector<int> codes;  // outlives the series, which reports its destruction
    int owner = 0;
    TDataSeries s;
    ListModel m;
    s.SetListener(&owner, [&](TDataSeries&, std::uint8_t c) { codes.push_back(c); });

    // Plain modulo on the generator keeps a seed's sequence the same across standard libraries,
    // which distributions do not promise.
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    for (int step = 0; step < run.steps; ++step) {
        const int op = pick(100);
        std::string what;
        if (op < 80) {
            // Ascending runs, descending runs and random keys, with many repeats.
            double x;
            // Shape 0 steps 0 to 2 up from the last X, shape 1 the same down from the first, and
            // the rest draw multiples of one half. A step of 0 hits an existing key.
            const int shape = pick(3);
            if (shape == 0 && m.last != nullptr) x = m.last->x + pick(3);
            else if (shape == 1 && m.first) x = m.first->x - pick(3);
            else x = pick(run.xRange * 2) / 2.0;
            // Whole numbers from -20 to 20 keep the sums and differences exact, so the bounds can
            // be compared with plain equality.
            const double y = pick(41) - 20;
            what = "AddPoint(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            s.AddPoint(x, y);
            m.AddPoint(x, y);
        } else if (op < 85) {
            const bool v = pick(100) < run.dupPercent;
            what = "AllowDuplicates " + std::to_string(v);
            s.SetAllowDuplicates(v);
            m.SetAllowDuplicates(v);
        } else if (op < 88) {
            what = "DeleteDuplicates";
            s.DeleteDuplicates();
            m.DeleteDuplicates();
        } else if (op < 92) {
            const bool v = pick(2) == 1;
            what = "AutoZero " + std::to_string(v);
            s.SetAutoZero(v);
            m.SetAutoZero(v);
        } else if (op < 95) {
            const double v = pick(5) - 2;
            what = "ZeroValue " + std::to_string(v);
            s.SetZeroValue(v);
            m.SetZeroValue(v);
        } else {
            what = "RecalcBounds";
            s.RecalcBounds();
            m.RecalcBounds();
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);

        ASSERT_EQ(s.Count(), m.count);
        ASSERT_EQ(s.LastId(), m.lastId);
        ASSERT_EQ(s.BoundsStale(), m.stale);
        ASSERT_EQ(s.AutoZero(), m.autoZero);
        ASSERT_EQ(s.ZeroValue(), m.zero);
        ASSERT_EQ(s.XMin(), m.xMin);
        ASSERT_EQ(s.XMax(), m.xMax);
        ASSERT_EQ(s.YMin(), m.yMin);
        ASSERT_EQ(s.YMax(), m.yMax);
        // Compares the whole history, so a missing, extra or reordered notification fails at the
        // step that caused it.
        ASSERT_EQ(codes, m.codes);
        // The last step is always compared in full: with 20000 steps and readEvery 97, step 19999
        // is no multiple of 97 but is still read.
        if (step % run.readEvery != 0 && step + 1 != run.steps) continue;
        const ListModel::Node* n = m.first.get();
        int i = 0;
        for (const TDataPoint& p : s.Points()) {
            ASSERT_NE(n, nullptr) << "store longer than model at " << i;
            ASSERT_EQ(p.Id, n->id) << "at " << i;
            ASSERT_EQ(p.X, n->x) << "at " << i;
            ASSERT_EQ(p.Y, n->y) << "at " << i;
            n = n->next.get();
            ++i;
        }
        // The loop catches a store that is too long, this one that is too short.
        ASSERT_EQ(n, nullptr);
        if (m.first) {
            ASSERT_EQ(s.First().Id, m.first->id);
            ASSERT_EQ(s.Last().Id, m.last->id);
        }
    }
}

// With readEvery 97, roughly 78 points are added between two reads, far more than the batch size
// of 8.
INSTANTIATE_TEST_SUITE_P(Store, StoreVsModel,
                         ::testing::Values(ModelRun{"FewKeysMostlyDuplicates", 1, 6000, 8, 80},
                                           ModelRun{"ManyKeysAcrossBlocks", 2, 8000, 3000, 60},
                                           ModelRun{"NoDuplicates", 3, 5000, 400, 0},
                                           ModelRun{"DuplicatesAlwaysOn", 4, 8000, 200, 100},
                                           ModelRun{"MediumKeys", 5, 8000, 60, 50},
                                           // Deferred insertion: batches, runs, merges and rewrites.
                                           ModelRun{"DeferredManyKeys", 6, 20000, 20000, 20, 48, 8, 97},
                                           ModelRun{"DeferredNoDuplicates", 7, 20000, 6000, 0, 32, 4, 401},
                                           ModelRun{"DeferredReadOften", 8, 8000, 3000, 30, 16, 8, 3},
                                           ModelRun{"DeferredFewKeys", 9, 8000, 300, 60, 16, 4, 29}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
