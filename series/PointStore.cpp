#include "PointStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLOTEK_STORE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLOTEK_STORE_ASAN 1
#endif

#if defined(PLOTEK_STORE_ASAN)
#include <sanitizer/asan_interface.h>
// Free room of the chunks is poisoned, so that the address sanitizer catches
// a block reaching into its neighbour.
#define PLOTEK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PLOTEK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define PLOTEK_POISON(p, n) ((void)(p), (void)(n))
#define PLOTEK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Fresh memory of the given size aligned to a huge page, with huge pages
// asked for; nullptr when the system has none to give.
void* MapChunk(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Map one huge page more than needed and cut the ends so that the chunk
    // starts on a huge-page boundary.
    const std::size_t span = bytes + kHugePage;
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(m);
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(raw);
    char* start = raw + ((kHugePage - a % kHugePage) % kHugePage);
    if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
    char* stop = start + bytes;
    if (raw + span > stop) munmap(stop, static_cast<std::size_t>(raw + span - stop));
    madvise(start, bytes, MADV_HUGEPAGE);  // advice only: 4 KiB pages if refused
    return start;
#else
    return ::operator new(bytes, std::align_val_t{kHugePage}, std::nothrow);
#endif
}

void UnmapChunk(void* chunk, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    munmap(chunk, bytes);
#else
    (void)bytes;
    ::operator delete(chunk, std::align_val_t{kHugePage});
#endif
}

}  // namespace

TPointStore::BlockPool::~BlockPool() {
    for (void* c : chunks_) {
        PLOTEK_UNPOISON(c, kChunkBytes);
        UnmapChunk(c, kChunkBytes);
    }
}

TPointStore::BlockPool::Slot TPointStore::BlockPool::Pop(std::uint32_t cls) {
    FreeSlot* s = free_[cls];
    if (s == nullptr) return Slot{};
    free_[cls] = s->next;
    PLOTEK_UNPOISON(s, SlotBytes(cls));
    return Slot{reinterpret_cast<char*>(s), cls};
}

TPointStore::BlockPool::Slot TPointStore::BlockPool::Reuse(std::uint32_t cls) {
    // A free buffer of a larger class serves too (as a block with more room)
    // rather than lie unused while new memory is taken.
    for (std::uint32_t c = cls; c < kClassCount; ++c) {
        if (free_[c] != nullptr) return Pop(c);
    }
    return Slot{};
}

TPointStore::BlockPool::Slot TPointStore::BlockPool::Take(std::uint32_t cls) {
    if (free_[cls] != nullptr) return Pop(cls);
    const std::size_t bytes = SlotBytes(cls);
    if (static_cast<std::size_t>(stop_ - next_) < bytes) {
        const Slot s = Reuse(cls);
        if (s.buf != nullptr) return s;
        // The rest of the current chunk becomes free buffers of the largest
        // classes that fit, so no room is lost.
        for (std::uint32_t c = kFullClass + 1; c-- > 0;) {
            const std::size_t b = SlotBytes(c);
            while (static_cast<std::size_t>(stop_ - next_) >= b) {
                PLOTEK_UNPOISON(next_, sizeof(FreeSlot));
                Give(next_, c);
                next_ += b;
            }
        }
        chunks_.reserve(chunks_.size() + 1);  // so that no mapped chunk can be lost
        void* chunk = MapChunk(kChunkBytes);
        if (chunk == nullptr) throw std::bad_alloc();
        chunks_.push_back(chunk);
        PLOTEK_POISON(chunk, kChunkBytes);
        next_ = static_cast<char*>(chunk);
        stop_ = next_ + kChunkBytes;
    }
    char* p = next_;
    PLOTEK_UNPOISON(p, bytes);
    next_ += bytes;
    return Slot{p, cls};
}

void TPointStore::BlockPool::Give(char* buf, std::uint32_t cls) {
    free_[cls] = new (static_cast<void*>(buf)) FreeSlot{free_[cls]};
    PLOTEK_POISON(buf + sizeof(FreeSlot), SlotBytes(cls) - sizeof(FreeSlot));
}

TPointStore::~TPointStore() {
    // Pooled buffers go with their chunks.
    for (Block& b : blocks_) {
        if (!b.pooled) ::operator delete(b.buf);
    }
}

TPointStore::Block TPointStore::NewBlock(std::uint32_t cls) {
    Block b;
    const TPointStore::BlockPool::Slot s = size_ >= kPooledFrom ? pool_.Take(cls) : pool_.Reuse(cls);
    if (s.buf != nullptr) {
        b.buf = s.buf;
        b.cls = static_cast<std::uint16_t>(s.cls);
        b.pooled = 1;
    } else {
        b.buf = static_cast<char*>(::operator new(std::size_t{kClassCap[cls]} * stride_));
        b.cls = static_cast<std::uint16_t>(cls);
    }
    b.cap = kClassCap[b.cls];
    return b;
}

void TPointStore::FreeBlock(Block& b) {
    if (b.pooled) pool_.Give(b.buf, b.cls);
    else ::operator delete(b.buf);
    b.buf = nullptr;
    b.cap = b.begin = b.end = 0;
}

TPointStore::Position TPointStore::LowerBoundStored(double x) const {
    // Blocks before k start below x; the answer lies in block k - 1 or is the
    // first point of block k.
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(firstX_.begin(), firstX_.end(), x) - firstX_.begin());
    if (k == 0) return Position{0, 0};
    const Block& b = blocks_[k - 1];
    if (!(b.lastX >= x)) return Position{k, 0};
    const std::uint32_t n = b.size();
    // A block is cold in the cache when the store is large: instead of a
    // binary search (one miss per probe), guess the place by interpolation
    // and walk from there, which touches neighbouring memory only. Here
    // p[0].X < x <= p[n - 1].X, so n >= 2.
    double t = (x - firstX_[k - 1]) / (b.lastX - firstX_[k - 1]);
    if (!(t >= 0)) t = 0;  // also NaN from an overflowing range
    if (t > 1) t = 1;
    std::uint32_t i = static_cast<std::uint32_t>(t * (n - 1));
    if (XOf(b, b.begin + i) < x) {
        while (XOf(b, b.begin + i) < x) ++i;  // stops at n - 1 at the latest
    } else {
        while (i > 0 && XOf(b, b.begin + i - 1) >= x) --i;
    }
    return Position{k - 1, i};
}

TPointStore::const_iterator TPointStore::LowerBoundIterator(double x) const {
    Settle();
    const Position p = LowerBoundStored(x);
    if (IsEnd(p)) return end();
    // Without stored Ids every block but the last is full (see StoreIds).
    return const_iterator(this, p.block, p.offset, p.block * kBlockCapacity + p.offset);
}

TDataPoint TPointStore::back() const {
    Settle();
    const_iterator it(this, blocks_.size() - 1, blocks_.back().size() - 1, size_ - 1);
    return *it;
}

void TPointStore::Write(char* r, const TDataPoint& point) const {
    Set(r, 0, point.X);
    Set(r, 8, point.Y);
    if (fittedAt_ != 0) Set(r, fittedAt_, point.Fitted);
    if (idAt_ != 0) std::memcpy(r + idAt_, &point.Id, sizeof point.Id);
}

void TPointStore::Overwrite(Position p, double x, double y) {
    char* r = Record(p);
    Set(r, 0, x);
    Set(r, 8, y);
}

void TPointStore::OverwriteLast(double x, double y) {
    Settle();
    Overwrite(Position{blocks_.size() - 1, blocks_.back().size() - 1}, x, y);
    blocks_.back().lastX = x;
    if (size_ == 1) firstX_[0] = x;
}

void TPointStore::Relayout(bool fitted, bool ids) {
    Settle();
    CloseLane();
    TPointStore fresh;
    fresh.fittedAt_ = fitted ? 16 : 0;
    fresh.idAt_ = ids ? (fitted ? 24 : 16) : 0;
    fresh.stride_ = ids || fitted ? (fitted && ids ? 32 : 24) : 16;
    BlockPool(fresh.stride_).swap(fresh.pool_);
    for (const TDataPoint& p : *this) fresh.Append(p);
    // The new records take the place of the old; the deferral state (the
    // filter of X values) stays as it is.
    std::swap(stride_, fresh.stride_);
    std::swap(fittedAt_, fresh.fittedAt_);
    std::swap(idAt_, fresh.idAt_);
    pool_.swap(fresh.pool_);
    blocks_.swap(fresh.blocks_);
    firstX_.swap(fresh.firstX_);
}

void TPointStore::AppendSlow(const TDataPoint& point) {
    CloseLane();
    StoreCurve();
    if (idAt_ == 0 && static_cast<std::size_t>(point.Id) != size_ + 1) StoreIds();
    Place(Position{blocks_.size(), 0}, point);
    Noted(point.X);
    OpenLane();
}

void TPointStore::OpenLane() {
    if (stride_ != 16 || curve_.on || blocks_.empty()) return;
    laneBlock_ = &blocks_.back();
    lane_ = Rec(*laneBlock_, laneBlock_->end);
    laneStop_ = Rec(*laneBlock_, laneBlock_->cap);
}

void TPointStore::Prepend(const TDataPoint& point) {
    if (blocks_.empty()) {
        Append(point);
        return;
    }
    StoreCurve();
    StoreIds();
    InsertIntoBlock(0, 0, point);
    Noted(point.X);
}

void TPointStore::InsertBefore(Position p, const TDataPoint& point) {
    if (IsEnd(p)) {
        Append(point);
        return;
    }
    // The fitted values and Ids are stored first. Storing the points again
    // fills every block: p is found again from its place in X order.
    if ((curve_.on && fittedAt_ == 0) || idAt_ == 0) {
        std::size_t index = p.offset;
        for (std::size_t b = 0; b < p.block; ++b) index += blocks_[b].size();
        const std::uint32_t stride = stride_;
        StoreCurve();
        StoreIds();
        if (stride_ != stride) p = Position{index / kBlockCapacity, static_cast<std::uint32_t>(index % kBlockCapacity)};
    } else {
        StoreCurve();
    }
    Place(p, point);
    Noted(point.X);
}

void TPointStore::Place(Position p, const TDataPoint& point) {
    if (IsEnd(p)) {
        if (blocks_.empty()) {
            MakeIndexRoom();
            blocks_.push_back(NewBlock(kFullClass));
            firstX_.push_back(point.X);
        }
        InsertIntoBlock(blocks_.size() - 1, blocks_.back().size(), point);
        return;
    }
    // Before the first point of a later block is the same place as after the
    // last point of the block before it; that keeps the first-X index as it is.
    if (p.offset == 0 && p.block > 0) {
        InsertIntoBlock(p.block - 1, blocks_[p.block - 1].size(), point);
        return;
    }
    InsertIntoBlock(p.block, p.offset, point);
}

void TPointStore::InsertIntoBlock(std::size_t bi, std::uint32_t offset, const TDataPoint& point) {
    Block* b = &blocks_[bi];
    const std::uint32_t n = b->size();
    if (n == kBlockCapacity) {
        SplitAndInsert(bi, offset, point);
        return;
    }
    if (b->begin == 0 && b->end == b->cap) {
        // No room on either side: grow the buffer by a quarter, keeping the
        // free room where the insertion is.
        Block g = NewBlock(b->cls + 1u);
        std::uint32_t begin = (g.cap - n) / 2;
        if (offset == n) begin = 0;
        else if (offset == 0) begin = g.cap - n;
        g.begin = begin;
        if (n > 0) std::memcpy(Rec(g, begin), Rec(*b, b->begin), std::size_t{n} * stride_);
        g.end = begin + n;
        g.lastX = b->lastX;
        FreeBlock(*b);
        *b = g;
    }
    const std::uint32_t front = b->begin;
    const std::uint32_t back = b->cap - b->end;
    const bool prefixShorter = offset <= n - offset;
    if (front > 0 && (prefixShorter || back == 0)) {
        char* start = Rec(*b, b->begin);
        if (offset > 0) std::memmove(start - stride_, start, std::size_t{offset} * stride_);
        --b->begin;
    } else {
        char* at = Rec(*b, b->begin + offset);
        if (offset < n) std::memmove(at + stride_, at, std::size_t{n - offset} * stride_);
        ++b->end;
    }
    Write(Rec(*b, b->begin + offset), point);
    if (offset == 0) firstX_[bi] = point.X;
    if (offset == n) b->lastX = point.X;
    ++size_;
}

void TPointStore::SplitAndInsert(std::size_t bi, std::uint32_t offset, const TDataPoint& point) {
    const std::uint32_t n = kBlockCapacity;
    if (offset == n && bi + 1 == blocks_.size()) {
        // Ascending filling: a fresh block after the last one, filled from its start.
        MakeIndexRoom();
        blocks_.push_back(NewBlock(kFullClass));
        firstX_.push_back(point.X);
        InsertIntoBlock(bi + 1, 0, point);
        return;
    }
    if (offset == 0 && bi == 0) {
        // Descending filling: a fresh block before the first one, filled from its end.
        MakeIndexRoom();
        Block b = NewBlock(kFullClass);
        b.begin = b.end = b.cap;
        blocks_.Insert(0, b);
        firstX_.Insert(0, point.X);
        InsertIntoBlock(0, 0, point);
        return;
    }
    // Split into two halves with room on both sides of each.
    const std::uint32_t half = n / 2;
    MakeIndexRoom();
    Block left = NewBlock(kSplitClass);
    Block right;
    try {
        right = NewBlock(kSplitClass);
    } catch (...) {
        FreeBlock(left);
        throw;
    }
    left.begin = (left.cap - half) / 2;
    right.begin = (right.cap - (n - half)) / 2;
    Block& old = blocks_[bi];
    std::memcpy(Rec(left, left.begin), Rec(old, old.begin), std::size_t{half} * stride_);
    std::memcpy(Rec(right, right.begin), Rec(old, old.begin + half), std::size_t{n - half} * stride_);
    left.end = left.begin + half;
    right.end = right.begin + (n - half);
    left.lastX = XOf(left, left.end - 1);
    right.lastX = old.lastX;
    FreeBlock(old);
    old = left;
    const double rightFirst = XOf(right, right.begin);
    blocks_.Insert(bi + 1, right);
    firstX_.Insert(bi + 1, rightFirst);
    if (offset <= half) InsertIntoBlock(bi, offset, point);
    else InsertIntoBlock(bi + 1, offset - half, point);
}

std::size_t TPointStore::DeleteDuplicates() {
    Settle();
    if (idAt_ == 0) {
        // Removing points ends the Ids that follow the positions.
        bool any = false;
        double prev = 0;
        for (const_iterator it = begin(); it != end() && !any; ++it) {
            any = it.index_ > 0 && it.X() == prev;
            prev = it.X();
        }
        if (!any) return 0;
        StoreIds();
    }
    std::size_t removed = 0;
    bool havePrev = false;
    double prevX = 0;
    std::size_t out = 0;
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        Block b = blocks_[bi];
        std::uint32_t w = b.begin;
        for (std::uint32_t r = b.begin; r < b.end; ++r) {
            if (havePrev && XOf(b, r) == prevX) {
                ++removed;
                continue;
            }
            prevX = XOf(b, r);
            havePrev = true;
            if (w != r) std::memcpy(Rec(b, w), Rec(b, r), stride_);
            ++w;
        }
        b.end = w;
        if (b.size() == 0) {
            FreeBlock(b);
            continue;
        }
        b.lastX = XOf(b, b.end - 1);
        blocks_[out] = b;
        firstX_[out] = XOf(b, b.begin);
        ++out;
    }
    blocks_.shrink(out);
    firstX_.shrink(out);
    size_ -= removed;
    return removed;
}

std::size_t TPointStore::MemoryBytes() const {
    // Pooled buffers are counted with their chunks, free ones included.
    std::size_t bytes = blocks_.capacity() * sizeof(Block) + firstX_.capacity() * sizeof(double);
    bytes += pending_.capacity() * sizeof(TDataPoint) + waiting_.capacity() * sizeof(std::uint32_t) +
             filter_.Bytes();
    for (const std::vector<TDataPoint>& r : runs_) bytes += r.capacity() * sizeof(TDataPoint);
    bytes += pool_.ReservedBytes();
    for (const Block& b : blocks_) {
        if (!b.pooled) bytes += std::size_t{b.cap} * stride_;
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Deferred insertion

std::uint64_t TPointStore::XFilter::Hash(double x) {
    if (x == 0) x = 0;  // -0 and +0 are the same X
    std::uint64_t h;
    std::memcpy(&h, &x, sizeof h);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

void TPointStore::XFilter::Reset(std::size_t keys) {
    // Twelve bits a key at capacity, four of them set: about one false "may
    // contain" in a hundred.
    std::vector<std::uint64_t> fresh(std::max<std::size_t>(8, keys * 12 / 64 + 1));
    words_.swap(fresh);
    capacity_ = keys;
}

void TPointStore::Noted(double x) {
    // Others: added when a probe needs them.
    if (deferring_ && FilterCovers(x)) AddToFilter(XFilter::Hash(x));
}

void TPointStore::AddToFilter(std::uint64_t h) {
    if (size_ > filter_.Capacity()) RebuildFilter();
    else filter_.Add(h);
}

void TPointStore::SyncFilter() {
    if (blocks_.empty()) return;
    if (filter_.Capacity() == 0 || size_ > filter_.Capacity()) {
        RebuildFilter();
        return;
    }
    // Points above filterHi_ sit at the end, points below filterLo_ at the start.
    for (std::size_t bi = blocks_.size(); bi-- > 0;) {
        const Block& b = blocks_[bi];
        std::uint32_t i = b.end;
        while (i > b.begin && XOf(b, i - 1) > filterHi_) filter_.AddX(XOf(b, --i));
        if (i > b.begin) break;
    }
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        const Block& b = blocks_[bi];
        std::uint32_t i = b.begin;
        while (i < b.end && XOf(b, i) < filterLo_) filter_.AddX(XOf(b, i++));
        if (i < b.end) break;
    }
    filterLo_ = firstX_[0];
    filterHi_ = blocks_.back().lastX;
}

void TPointStore::RebuildFilter() {
    // Room for half as many again, so that rebuilding costs O(1) a point.
    try {
        filter_.Reset(size_ + size_ / 2 + 1024);
    } catch (const std::bad_alloc&) {
        // The old filter stays: fuller, so it answers "may contain" more
        // often, but it still holds every X it held.
        if (filter_.Capacity() == 0) return;
    }
    for (const Block& b : blocks_) {
        for (std::uint32_t i = b.begin; i < b.end; ++i) filter_.AddX(XOf(b, i));
    }
    for (const TDataPoint& p : pending_) filter_.AddX(p.X);
    for (const std::vector<TDataPoint>& r : runs_) {
        for (const TDataPoint& p : r) filter_.AddX(p.X);
    }
    if (!blocks_.empty()) {
        filterLo_ = firstX_[0];
        filterHi_ = blocks_.back().lastX;
    }
}

std::size_t TPointStore::FindWaiting(double x, std::uint64_t h) const {
    if (waiting_.empty()) return static_cast<std::size_t>(-1);
    const std::size_t mask = waiting_.size() - 1;
    for (std::size_t i = (h >> 20) & mask;; i = (i + 1) & mask) {
        const std::uint32_t v = waiting_[i];
        if (v == 0) return static_cast<std::size_t>(-1);
        if (pending_[v - 1].X == x) return v - 1;
    }
}

void TPointStore::IndexWaiting(std::size_t index, std::uint64_t h) {
    const std::size_t mask = waiting_.size() - 1;
    std::size_t i = (h >> 20) & mask;
    while (waiting_[i] != 0) i = (i + 1) & mask;
    waiting_[i] = static_cast<std::uint32_t>(index + 1);
}

void TPointStore::RebuildWaitingIndex() {
    // Keeps the table's size, so it needs no memory.
    std::fill(waiting_.begin(), waiting_.end(), 0u);
    for (std::size_t i = 0; i < pending_.size(); ++i) IndexWaiting(i, XFilter::Hash(pending_[i].X));
}

TPointStore::Probe TPointStore::ProbeX(double x) {
    Probe r;
    // Deferral starts with the first probe of a store that has grown large
    // enough; until then its filter would only have been rebuilt.
    if (!deferring_) deferring_ = size_ >= Deferral().from;
    if (!deferring_ || blocks_.empty()) return r;
    if (!FilterCovers(x)) SyncFilter();
    if (filter_.Capacity() == 0) return r;  // no memory for a filter: no deferral
    const std::uint64_t h = XFilter::Hash(x);
    const bool inside = x > firstX_[0] && x < blocks_.back().lastX;
    if (inside && !filter_.MayContain(h)) {
        r.defer = true;
        return r;
    }
    // The filter may be wrong about "may contain"; every place decides.
    const std::size_t w = FindWaiting(x, h);
    if (w != static_cast<std::size_t>(-1)) {
        r.existing = &pending_[w];
        return r;
    }
    for (std::vector<TDataPoint>& run : runs_) {
        const auto it = std::lower_bound(run.begin(), run.end(), x,
                                         [](const TDataPoint& p, double v) { return p.X < v; });
        if (it != run.end() && it->X == x) {
            r.existing = &*it;
            return r;
        }
    }
    const Position p = LowerBoundStored(x);
    if (!IsEnd(p) && XAt(p) == x) {
        r.stored = true;
        r.position = p;
    } else {
        r.defer = inside;
    }
    return r;
}

void TPointStore::Defer(const TDataPoint& point) {
    StoreCurve();
    StoreIds();
    if (2 * (pending_.size() + 1) > waiting_.size()) {
        // Four slots a waiting point.
        std::size_t slots = 1024;
        while (slots < 4 * (pending_.size() + 1)) slots *= 2;
        std::vector<std::uint32_t> fresh(slots);
        waiting_.swap(fresh);
        RebuildWaitingIndex();
    }
    pending_.push_back(point);
    const std::uint64_t h = XFilter::Hash(point.X);
    IndexWaiting(pending_.size() - 1, h);
    ++size_;
    AddToFilter(h);  // ProbeX made the filter cover point.X
    if (pending_.size() < std::max<std::size_t>(1, Deferral().batch)) return;
    try {
        SealBatch();
        while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= runs_.back().size()) MergeNewestRuns();
        // Runs holding half as many points as the blocks go into the blocks.
        if (2 * runPoints_ >= size_ - runPoints_) Flush();
    } catch (const std::bad_alloc&) {
        // Everything stays where it is; the next read merges it.
    }
}

namespace {

// Merges steps points from the sorted sequences at a and b into out, where
// neither runs out within steps; the choice of side is a select, not a jump
// (the order of random runs is unpredictable).
void MergeSteps(const TDataPoint*& a, const TDataPoint*& b, TDataPoint* out, std::size_t steps) {
    for (std::size_t k = 0; k < steps; ++k) {
        const bool fromB = b->X < a->X;
        out[k] = *(fromB ? b : a);
        b += fromB;
        a += !fromB;
    }
}

// Orders pending points by X: a least-significant-digit radix sort of the X
// bits (mapped so that unsigned order is numeric order), byte by byte,
// skipping the bytes all keys share. No X is NaN, and no two are equal.
void SortByX(const std::vector<TDataPoint>& points, std::vector<TDataPoint>& sorted) {
    struct Key {
        std::uint64_t bits;
        std::uint32_t index;
    };
    const std::size_t n = points.size();
    std::vector<Key> a(n), b(n);
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t u;
        std::memcpy(&u, &points[i].X, sizeof u);
        u = (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
        a[i] = Key{u, static_cast<std::uint32_t>(i)};
        for (int d = 0; d < 8; ++d) ++counts[d][(u >> (8 * d)) & 0xff];
    }
    for (int d = 0; d < 8; ++d) {
        std::array<std::uint32_t, 256>& c = counts[d];
        if (c[(a[0].bits >> (8 * d)) & 0xff] == n) continue;  // one value in this byte
        std::uint32_t sum = 0;
        for (std::uint32_t& v : c) {
            const std::uint32_t t = v;
            v = sum;
            sum += t;
        }
        for (const Key& k : a) b[c[(k.bits >> (8 * d)) & 0xff]++] = k;
        a.swap(b);
    }
    for (std::size_t i = 0; i < n; ++i) sorted[i] = points[a[i].index];
}

}  // namespace

void TPointStore::SealBatch() {
    if (pending_.empty()) return;
    runs_.reserve(runs_.size() + 1);
    std::vector<TDataPoint> run(pending_.size());  // exactly as long as the batch
    SortByX(pending_, run);
    runs_.push_back(std::move(run));
    runPoints_ += pending_.size();
    pending_.clear();
    std::fill(waiting_.begin(), waiting_.end(), 0u);
}

void TPointStore::MergeNewestRuns() {
    std::vector<TDataPoint>& a = runs_[runs_.size() - 2];
    std::vector<TDataPoint>& b = runs_.back();
    std::vector<TDataPoint> merged(a.size() + b.size());
    const TDataPoint* p = a.data();
    const TDataPoint* pEnd = p + a.size();
    const TDataPoint* q = b.data();
    const TDataPoint* qEnd = q + b.size();
    TDataPoint* out = merged.data();
    while (p != pEnd && q != qEnd) {
        const std::size_t steps = std::min(static_cast<std::size_t>(pEnd - p), static_cast<std::size_t>(qEnd - q));
        MergeSteps(p, q, out, steps);
        out += steps;
    }
    out = std::copy(p, pEnd, out);
    std::copy(q, qEnd, out);
    runs_.pop_back();
    runs_.back().swap(merged);
}

void TPointStore::Flush() {
    if (pending_.empty() && runs_.empty()) return;
    CloseLane();
    SealBatch();
    while (runs_.size() > 1) MergeNewestRuns();
    std::vector<TDataPoint>& run = runs_.back();
    // Rewriting streams every block; single insertions win while the run is
    // short against the number of blocks.
    const std::size_t before = run.size();
    try {
        if (run.size() >= 4 * blocks_.size()) FlushRewriting(run);
        else FlushOneByOne(run);
    } catch (...) {
        runPoints_ -= before - run.size();
        throw;
    }
    runs_.clear();
    runPoints_ = 0;
}

void TPointStore::FlushOneByOne(std::vector<TDataPoint>& run) {
    std::size_t placed = 0;
    try {
        for (; placed < run.size(); ++placed) {
            const TDataPoint& p = run[placed];
            --size_;  // counted while waiting; Place counts it again
            try {
                Place(LowerBoundStored(p.X), p);
            } catch (...) {
                ++size_;
                throw;
            }
        }
    } catch (...) {
        run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(placed));
        throw;
    }
}

void TPointStore::FlushRewriting(std::vector<TDataPoint>& run) {
    // Streams the blocks and the run, in X order, into fresh full-class
    // blocks of kFill points (a little room left for later insertions);
    // each block is given back as soon as it is read.
    constexpr std::uint32_t kFill = kBlockCapacity - kBlockCapacity / 32;
    const std::size_t nb = blocks_.size();
    const std::size_t total = size_;  // the batch is empty: blocks and this run
    GapArray<Block> outBlocks;
    GapArray<double> outFirstX;
    const std::size_t bound = total / kFill + 2;
    outBlocks.Prepare(bound);
    outFirstX.Prepare(bound);

    std::size_t bi = 0;           // block being read
    std::uint32_t offset = 0;     // points of it read
    std::size_t j = 0;            // points of the run read
    std::size_t left = total;
    try {
        while (left > 0) {
            const std::uint32_t cnt = static_cast<std::uint32_t>(std::min<std::size_t>(kFill, left));
            Block o = NewBlock(kFullClass);
            o.begin = (o.cap - cnt) / 2;
            o.end = o.begin + cnt;
            char* dst = Rec(o, o.begin);
            std::uint32_t w = 0;
            while (w < cnt) {
                if (bi < nb && offset == blocks_[bi].size()) {
                    FreeBlock(blocks_[bi]);
                    ++bi;
                    offset = 0;
                    continue;
                }
                const std::uint32_t aLeft = bi < nb ? blocks_[bi].size() - offset : 0;
                const char* a = bi < nb ? Rec(blocks_[bi], blocks_[bi].begin + offset) : nullptr;
                const TDataPoint* b = run.data() + j;
                const std::size_t bLeft = run.size() - j;
                char* out = dst + std::size_t{w} * stride_;
                std::size_t steps = cnt - w;
                if (aLeft == 0) {
                    steps = std::min(steps, bLeft);
                    for (std::size_t k = 0; k < steps; ++k) Write(out + k * stride_, b[k]);
                    j += steps;
                } else if (bLeft == 0) {
                    steps = std::min<std::size_t>(steps, aLeft);
                    std::memcpy(out, a, steps * stride_);
                    offset += static_cast<std::uint32_t>(steps);
                } else {
                    steps = std::min({steps, std::size_t{aLeft}, bLeft});
                    // The choice of side is a select, not a jump (the order
                    // of random runs is unpredictable): the run's point is
                    // written as a record first.
                    char fromRun[32];
                    std::uint32_t ai = 0;
                    std::size_t bj = 0;
                    for (std::size_t k = 0; k < steps; ++k) {
                        Write(fromRun, b[bj]);
                        const bool fromB = b[bj].X < Get(a + std::size_t{ai} * stride_, 0);
                        std::memcpy(out + k * stride_, fromB ? fromRun : a + std::size_t{ai} * stride_, stride_);
                        bj += fromB;
                        ai += !fromB;
                    }
                    offset += ai;
                    j += bj;
                }
                w += static_cast<std::uint32_t>(steps);
            }
            o.lastX = Get(dst + std::size_t{cnt - 1} * stride_, 0);
            outBlocks.push_back(o);
            outFirstX.push_back(Get(dst, 0));
            left -= cnt;
        }
    } catch (...) {
        // The blocks written hold every point below the ones not read yet;
        // the rest of the block being read, the blocks after it and the rest
        // of the run stay as they are.
        for (; bi < nb; ++bi) {
            Block b = blocks_[bi];
            if (offset == b.size()) {
                FreeBlock(blocks_[bi]);
                offset = 0;
                continue;
            }
            b.begin += offset;
            offset = 0;
            outBlocks.push_back(b);
            outFirstX.push_back(XOf(b, b.begin));
        }
        blocks_.swap(outBlocks);
        firstX_.swap(outFirstX);
        run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(j));
        throw;
    }
    // Blocks read to their end after the last point written.
    for (; bi < nb; ++bi) FreeBlock(blocks_[bi]);
    blocks_.swap(outBlocks);
    firstX_.swap(outFirstX);
}
