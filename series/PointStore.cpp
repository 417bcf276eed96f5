#include "PointStore.h"

#include <algorithm>
#include <cstring>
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

std::size_t SlotBytes(std::uint32_t cap) { return std::size_t{cap} * sizeof(TDataPoint); }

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
    PLOTEK_UNPOISON(s, SlotBytes(kClasses.cap[cls]));
    return Slot{reinterpret_cast<TDataPoint*>(s), cls};
}

TPointStore::BlockPool::Slot TPointStore::BlockPool::Reuse(std::uint32_t cls) {
    // A free buffer of a larger class serves too (as a block with more room)
    // rather than lie unused while new memory is taken.
    for (std::uint32_t c = cls; c < kClasses.count; ++c) {
        if (free_[c] != nullptr) return Pop(c);
    }
    return Slot{};
}

TPointStore::BlockPool::Slot TPointStore::BlockPool::Take(std::uint32_t cls) {
    if (free_[cls] != nullptr) return Pop(cls);
    const std::size_t bytes = SlotBytes(kClasses.cap[cls]);
    if (static_cast<std::size_t>(stop_ - next_) < bytes) {
        const Slot s = Reuse(cls);
        if (s.buf != nullptr) return s;
        // The rest of the current chunk becomes free buffers of the largest
        // classes that fit, so no room is lost.
        for (std::uint32_t c = kFullClass + 1; c-- > 0;) {
            const std::size_t b = SlotBytes(kClasses.cap[c]);
            while (static_cast<std::size_t>(stop_ - next_) >= b) {
                PLOTEK_UNPOISON(next_, sizeof(FreeSlot));
                Give(reinterpret_cast<TDataPoint*>(next_), c);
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
    TDataPoint* p = reinterpret_cast<TDataPoint*>(next_);
    PLOTEK_UNPOISON(p, bytes);
    next_ += bytes;
    return Slot{p, cls};
}

void TPointStore::BlockPool::Give(TDataPoint* buf, std::uint32_t cls) {
    free_[cls] = new (static_cast<void*>(buf)) FreeSlot{free_[cls]};
    PLOTEK_POISON(reinterpret_cast<char*>(buf) + sizeof(FreeSlot), SlotBytes(kClasses.cap[cls]) - sizeof(FreeSlot));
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
        b.buf = static_cast<TDataPoint*>(::operator new(std::size_t{kClasses.cap[cls]} * sizeof(TDataPoint)));
        b.cls = static_cast<std::uint16_t>(cls);
    }
    b.cap = kClasses.cap[b.cls];
    return b;
}

void TPointStore::FreeBlock(Block& b) {
    if (b.pooled) pool_.Give(b.buf, b.cls);
    else ::operator delete(b.buf);
    b.buf = nullptr;
    b.cap = b.begin = b.end = 0;
}

TPointStore::Position TPointStore::LowerBound(double x) const {
    // Blocks before k start below x; the answer lies in block k - 1 or is the
    // first point of block k.
    // At or before the first point: the usual case when filling in
    // descending order, answered without a search.
    if (firstX_.empty() || !(firstX_[0] < x)) return Position{0, 0};
    // Branch-free binary search (conditional moves instead of unpredictable jumps).
    const double* base = firstX_.data();
    std::size_t len = firstX_.size();
    while (len > 1) {
        const std::size_t half = len / 2;
        // Both possible next probes, so that the lines of a large index come
        // in while this probe waits for its own.
        const std::size_t next = (len - half) / 2;
        __builtin_prefetch(base + next);
        __builtin_prefetch(base + half + next);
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
        MakeIndexRoom();
        blocks_.push_back(NewBlock(kFullClass));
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
        Block g = NewBlock(b->cls + 1u);
        std::uint32_t begin = (g.cap - n) / 2;
        if (offset == n) begin = 0;
        else if (offset == 0) begin = g.cap - n;
        g.begin = begin;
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
    std::memcpy(static_cast<void*>(left.buf + left.begin), old.buf + old.begin, std::size_t{half} * sizeof(TDataPoint));
    std::memcpy(static_cast<void*>(right.buf + right.begin), old.buf + old.begin + half,
                std::size_t{n - half} * sizeof(TDataPoint));
    left.end = left.begin + half;
    right.end = right.begin + (n - half);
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
    // Pooled buffers are counted with their chunks, free ones included.
    std::size_t bytes = blocks_.capacity() * sizeof(Block) + firstX_.capacity() * sizeof(double);
    bytes += pool_.ReservedBytes();
    for (const Block& b : blocks_) {
        if (!b.pooled) bytes += std::size_t{b.cap} * sizeof(TDataPoint);
    }
    return bytes;
}

