#include "PointStore.h"

#include <algorithm>
#include <cstring>
#include <new>

TPointStore::~TPointStore() {
    for (Block& b : blocks_) FreeBlock(b);
}

TPointStore::Block TPointStore::NewBlock(std::uint32_t cap, std::uint32_t begin) {
    Block b;
    b.buf = static_cast<TDataPoint*>(::operator new(std::size_t{cap} * sizeof(TDataPoint)));
    b.cap = cap;
    b.begin = b.end = begin;
    return b;
}

void TPointStore::FreeBlock(Block& b) {
    ::operator delete(b.buf);
    b.buf = nullptr;
    b.cap = b.begin = b.end = 0;
}

TPointStore::Position TPointStore::LowerBound(double x) const {
    // Blocks before k start below x; the answer lies in block k - 1 or is the
    // first point of block k.
    if (firstX_.empty()) return Position{0, 0};
    // Branch-free binary search (conditional moves instead of unpredictable jumps).
    const double* base = firstX_.data();
    std::size_t len = firstX_.size();
    while (len > 1) {
        const std::size_t half = len / 2;
        base = base[half] < x ? base + half : base;
        len -= half;
    }
    const std::size_t k = static_cast<std::size_t>(base - firstX_.data()) + (*base < x ? 1 : 0);
    if (k == 0) return Position{0, 0};
    const Block& b = blocks_[k - 1];
    if (!(b.lastX >= x)) return Position{k, 0};
    const TDataPoint* p = b.buf + b.begin;
    const std::uint32_t n = b.size();
    // A block is cold in the cache when the store is large: instead of a
    // binary search (one miss per probe), guess the place by interpolation
    // and walk from there, which touches neighbouring memory only. Here
    // p[0].X < x <= p[n - 1].X, so n >= 2.
    double t = (x - firstX_[k - 1]) / (b.lastX - firstX_[k - 1]);
    if (!(t >= 0)) t = 0;  // also NaN from an overflowing range
    if (t > 1) t = 1;
    std::uint32_t i = static_cast<std::uint32_t>(t * (n - 1));
    if (p[i].X < x) {
        while (p[i].X < x) ++i;  // stops at n - 1 at the latest
    } else {
        while (i > 0 && p[i - 1].X >= x) --i;
    }
    return Position{k - 1, i};
}

TPointStore::const_iterator TPointStore::LowerBoundIterator(double x) const {
    const Position p = LowerBound(x);
    if (IsEnd(p)) return end();
    return const_iterator(this, p.block, p.offset);
}

void TPointStore::Append(const TDataPoint& point) {
    if (blocks_.empty()) {
        blocks_.push_back(NewBlock(kBlockCapacity, 0));
        firstX_.push_back(point.X);
    }
    InsertIntoBlock(blocks_.size() - 1, blocks_.back().size(), point);
}

void TPointStore::InsertBefore(Position p, const TDataPoint& point) {
    if (IsEnd(p)) {
        Append(point);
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
        const std::uint32_t cap = std::min(kBlockCapacity, b->cap + std::max<std::uint32_t>(16, b->cap / 4));
        std::uint32_t begin = (cap - n) / 2;
        if (offset == n) begin = 0;
        else if (offset == 0) begin = cap - n;
        Block g = NewBlock(cap, begin);
        if (n > 0) std::memcpy(static_cast<void*>(g.buf + begin), b->buf + b->begin, std::size_t{n} * sizeof(TDataPoint));
        g.end = begin + n;
        g.lastX = b->lastX;
        FreeBlock(*b);
        *b = g;
    }
    const std::uint32_t front = b->begin;
    const std::uint32_t back = b->cap - b->end;
    const bool prefixShorter = offset <= n - offset;
    if (front > 0 && (prefixShorter || back == 0)) {
        TDataPoint* start = b->buf + b->begin;
        if (offset > 0) std::memmove(static_cast<void*>(start - 1), start, std::size_t{offset} * sizeof(TDataPoint));
        --b->begin;
    } else {
        TDataPoint* at = b->buf + b->begin + offset;
        if (offset < n) std::memmove(static_cast<void*>(at + 1), at, std::size_t{n - offset} * sizeof(TDataPoint));
        ++b->end;
    }
    new (b->buf + b->begin + offset) TDataPoint(point);
    if (offset == 0) firstX_[bi] = point.X;
    if (offset == n) b->lastX = point.X;
    ++size_;
}

void TPointStore::SplitAndInsert(std::size_t bi, std::uint32_t offset, const TDataPoint& point) {
    const std::uint32_t n = kBlockCapacity;
    if (offset == n && bi + 1 == blocks_.size()) {
        // Ascending filling: a fresh block after the last one, filled from its start.
        blocks_.push_back(NewBlock(kBlockCapacity, 0));
        firstX_.push_back(point.X);
        InsertIntoBlock(bi + 1, 0, point);
        return;
    }
    if (offset == 0 && bi == 0) {
        // Descending filling: a fresh block before the first one, filled from its end.
        blocks_.Insert(0, NewBlock(kBlockCapacity, kBlockCapacity));
        firstX_.Insert(0, point.X);
        InsertIntoBlock(0, 0, point);
        return;
    }
    // Split into two halves with room on both sides of each.
    const std::uint32_t half = n / 2;
    const std::uint32_t cap = half + half / 4;
    const std::uint32_t begin = (cap - half) / 2;
    Block left = NewBlock(cap, begin);
    Block right = NewBlock(cap, begin);
    Block& old = blocks_[bi];
    std::memcpy(static_cast<void*>(left.buf + begin), old.buf + old.begin, std::size_t{half} * sizeof(TDataPoint));
    std::memcpy(static_cast<void*>(right.buf + begin), old.buf + old.begin + half, std::size_t{n - half} * sizeof(TDataPoint));
    left.end = begin + half;
    right.end = begin + (n - half);
    left.lastX = left.buf[left.end - 1].X;
    right.lastX = old.lastX;
    FreeBlock(old);
    old = left;
    const double rightFirst = right.buf[right.begin].X;
    blocks_.Insert(bi + 1, right);
    firstX_.Insert(bi + 1, rightFirst);
    if (offset <= half) InsertIntoBlock(bi, offset, point);
    else InsertIntoBlock(bi + 1, offset - half, point);
}

std::size_t TPointStore::DeleteDuplicates() {
    std::size_t removed = 0;
    bool havePrev = false;
    double prevX = 0;
    std::size_t out = 0;
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        Block b = blocks_[bi];
        std::uint32_t w = b.begin;
        for (std::uint32_t r = b.begin; r < b.end; ++r) {
            if (havePrev && b.buf[r].X == prevX) {
                ++removed;
                continue;
            }
            prevX = b.buf[r].X;
            havePrev = true;
            if (w != r) b.buf[w] = b.buf[r];
            ++w;
        }
        b.end = w;
        if (b.size() == 0) {
            FreeBlock(b);
            continue;
        }
        b.lastX = b.buf[b.end - 1].X;
        blocks_[out] = b;
        firstX_[out] = b.buf[b.begin].X;
        ++out;
    }
    blocks_.shrink(out);
    firstX_.shrink(out);
    size_ -= removed;
    return removed;
}

std::size_t TPointStore::MemoryBytes() const {
    std::size_t bytes = blocks_.capacity() * sizeof(Block) + firstX_.capacity() * sizeof(double);
    for (const Block& b : blocks_) bytes += std::size_t{b.cap} * sizeof(TDataPoint);
    return bytes;
}
