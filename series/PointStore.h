// The ordered storage of a series' points: contiguous blocks of up to
// kBlockCapacity points in ascending X order (the leaf level of a B+-tree),
// with an index of each block's first X. Appending at either end is amortised
// O(1); an insertion anywhere costs a binary search plus a shift inside one
// block; iteration walks contiguous memory. Block buffers come in a few fixed
// capacities; a large store carves them from 2 MiB chunks backed by huge
// pages, so that random insertions do not pay a page walk on every block.
//
// A large store defers insertions in the middle, like a log-structured merge
// tree: a point whose X lies strictly inside the stored range and equals no X
// held waits in a small batch; a full batch is sorted into a run, runs of
// similar length are merged, and the runs are merged into the blocks when
// they hold half as many points as the blocks, or when the points are next
// read. A million random insertions then cost a few sequential passes over
// memory instead of a cache miss and a block shift each. A filter of every X
// held (a blocked Bloom filter) answers "no such X yet" without touching the
// points.
//
// A stored point is a record of X and Y (16 bytes), followed by the fitted
// value once a fit has written one and by the Id once the Ids no longer
// follow the X order (a point stored anywhere but after the last one, or a
// point removed): while the point at position i has Id i + 1 the Ids are not
// stored. Adding a field rewrites the records once, so a series filled in X
// order without a fit holds 16 bytes a point.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

// One point of a series. Fitted holds the fitted curve's value at X (for a
// spline: its second derivative); points of a fitted curve use X and Fitted.
struct TDataPoint {
    std::int32_t Id = 0;
    double X = 0;
    double Y = 0;
    double Fitted = 0;
};

class TPointStore {
public:
    static constexpr std::uint32_t kBlockCapacity = 256;
    // A store of at least this many points takes new block buffers from
    // huge-page chunks; smaller stores allocate each buffer on its own, so a
    // short series holds no more than its blocks. A pooled store holds a few
    // MiB more than its blocks (the unused end of the newest chunk, free
    // buffers of classes no block asks for at the moment): about 2 bytes a
    // point at a million points, up to 12 just above this size.
    static constexpr std::size_t kPooledFrom = std::size_t{1} << 17;

    // When insertions are deferred. Tests lower these to reach the deferred
    // paths with small stores; the values apply to every store from then on.
    struct DeferralTuning {
        std::size_t from = std::size_t{1} << 17;  // store size that switches deferral on
        std::size_t batch = 4096;                 // a batch becomes a run at this size
    };
    static DeferralTuning& Deferral() { return deferral_; }

    // Position of a point: block number and offset inside the block.
    struct Position {
        std::size_t block = 0;
        std::uint32_t offset = 0;
    };

    // Iterators yield the points as TDataPoint values (the stored records
    // hold only the fields in use).
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TDataPoint;
        using difference_type = std::ptrdiff_t;
        using reference = TDataPoint;
        struct pointer {
            TDataPoint p;
            const TDataPoint* operator->() const { return &p; }
        };

        const_iterator() = default;
        TDataPoint operator*() const {
            TDataPoint d;
            d.X = Field(0);
            d.Y = Field(8);
            d.Fitted = Fitted();
            if (store_->idAt_ != 0) std::memcpy(&d.Id, p_ + store_->idAt_, sizeof d.Id);
            else d.Id = static_cast<std::int32_t>(index_ + 1);
            return d;
        }
        pointer operator->() const { return pointer{**this}; }
        double X() const { return Field(0); }
        double Y() const { return Field(8); }
        double Fitted() const {
            if (store_->curve_.on) return store_->curve_.At(X());
            return store_->fittedAt_ != 0 ? Field(store_->fittedAt_) : 0.0;
        }
        const_iterator& operator++() {
            ++index_;
            p_ += store_->stride_;
            if (p_ == stop_) Enter(block_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator t = *this;
            ++*this;
            return t;
        }
        // Moves n points on (at most to the end), a block at a time.
        void Advance(std::size_t n) {
            while (p_ != nullptr && n >= Left()) {
                n -= Left();
                index_ += Left();
                Enter(block_ + 1);
            }
            if (p_ != nullptr) {
                p_ += n * store_->stride_;
                index_ += n;
            }
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.p_ == b.p_; }

    private:
        friend class TPointStore;
        const_iterator(const TPointStore* store, std::size_t block, std::uint32_t offset, std::size_t index)
            : store_(store), index_(index) {
            Enter(block);
            if (p_ != nullptr) p_ += std::size_t{offset} * store_->stride_;
        }
        double Field(std::uint32_t at) const {
            double v;
            std::memcpy(&v, p_ + at, sizeof v);
            return v;
        }
        std::size_t Left() const { return static_cast<std::size_t>(stop_ - p_) / store_->stride_; }
        void Enter(std::size_t block) {
            block_ = block;
            if (block < store_->blocks_.size()) {
                const Block& b = store_->blocks_[block];
                p_ = b.buf + std::size_t{b.begin} * store_->stride_;
                stop_ = b.buf + std::size_t{b.end} * store_->stride_;
            } else {
                p_ = stop_ = nullptr;
            }
        }
        const TPointStore* store_ = nullptr;
        std::size_t block_ = 0;
        std::size_t index_ = 0;  // position of the point in X order
        const char* p_ = nullptr;
        const char* stop_ = nullptr;
    };
    using iterator = const_iterator;

    // A read-only view of the points in X order.
    class Range {
    public:
        explicit Range(const TPointStore& s) : s_(&s) {}
        const_iterator begin() const { return s_->begin(); }
        const_iterator end() const { return s_->end(); }
        std::size_t size() const { return s_->size(); }
        bool empty() const { return s_->empty(); }

    private:
        const TPointStore* s_;
    };

    TPointStore() = default;
    ~TPointStore();
    TPointStore(const TPointStore&) = delete;
    TPointStore& operator=(const TPointStore&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Reading the points (iterators, front, back, LowerBound) first merges a
    // waiting batch; that invalidates iterators and positions taken before.
    const_iterator begin() const {
        Settle();
        return const_iterator(this, 0, 0, 0);
    }
    const_iterator end() const { return const_iterator(); }

    // First and last point; the store must not be empty.
    TDataPoint front() const { return *begin(); }
    TDataPoint back() const;
    // X of the first and last point without merging a batch (waiting points
    // always lie strictly between them); the store must not be empty.
    double FirstX() const { return firstX_[0]; }
    double LastX() const { return blocks_.back().lastX; }

    // Position of the first point whose X is not below x; the end position
    // (block = number of blocks) when there is none.
    Position LowerBound(double x) const {
        Settle();
        return LowerBoundStored(x);
    }
    bool IsEnd(Position p) const { return p.block >= blocks_.size(); }
    // X of the point at p; p comes from LowerBound with no change in between.
    double XAt(Position p) const { return Get(Record(p), 0); }
    // Gives the point at p (or the last point) a new X and Y, keeping its
    // place, Id and fitted value; the X keeps the order.
    void Overwrite(Position p, double x, double y);
    void OverwriteLast(double x, double y);

    // Iterator at the first point whose X is not below x.
    const_iterator LowerBoundIterator(double x) const;

    // Stores point after the last one; its X is not below LastX().
    void Append(const TDataPoint& point) {
        if (!InLane(point.Id)) return AppendSlow(point);
        LaneAppend(point.X, point.Y);
    }
    // The same for a point with no fitted value, for filling in X order: the
    // fields come as values rather than as a record in memory, so they go
    // from registers into the block.
    void Append(std::int32_t id, double x, double y) {
        if (!InLane(id)) return AppendSlow(TDataPoint{id, x, y, 0});
        LaneAppend(x, y);
    }
    // Stores point before the first one; its X is below FirstX().
    void Prepend(const TDataPoint& point);
    // Stores point before the one at p (or after the last one for the end position).
    void InsertBefore(Position p, const TDataPoint& point);

    // Deferred insertion. Probe(x) for an X with FirstX() <= x < LastX():
    // defer is true when a point with this X may wait in the batch (no point
    // holds this X; always false while the store is small); otherwise
    // existing is the first point with this X when the store knows it without
    // merging the batch (nullptr when there is none or when deferral is off).
    struct Probe {
        bool defer = false;
        TDataPoint* existing = nullptr;  // a waiting point: overwrite it here
        bool stored = false;             // or the stored point at position
        Position position;
    };
    Probe ProbeX(double x);
    // Adds point to the batch; ProbeX(point.X).defer was true.
    void Defer(const TDataPoint& point);
    // Merges the waiting points into the blocks.
    void Flush();

    // Removes every point whose X equals that of the point before it; returns
    // the number removed.
    std::size_t DeleteDuplicates();

    // Calls f(x, y) for every point in X order until f returns false; a
    // walk over the blocks, cheaper than the iterators.
    template <class F>
    void EachXY(F f) const {
        Settle();
        for (const Block& b : blocks_) {
            const char* p = b.buf + std::size_t{b.begin} * stride_;
            const char* stop = b.buf + std::size_t{b.end} * stride_;
            for (; p != stop; p += stride_)
                if (!f(Get(p, 0), Get(p, 8))) return;
        }
    }

    // Every point's fitted value becomes a + b x + c x^2 (computed as
    // written, when read: nothing is stored until a point is added).
    void SetFittedCurve(double a, double b, double c) {
        CloseLane();
        curve_ = Curve{true, a, b, c};
    }

    // Sets the fitted value of every point, in X order: fitted = f(x, y).
    // The first call gives the records their fitted field.
    template <class F>
    void WriteFitted(F f) {
        Settle();
        curve_.on = false;
        if (fittedAt_ == 0) Relayout(true, idAt_ != 0);
        for (const Block& b : blocks_) {
            char* p = b.buf + std::size_t{b.begin} * stride_;
            char* stop = b.buf + std::size_t{b.end} * stride_;
            for (; p != stop; p += stride_) Set(p, fittedAt_, f(Get(p, 0), Get(p, 8)));
        }
    }

    // Bytes held for the points, the block index and the deferral state.
    std::size_t MemoryBytes() const;

private:
    // Buffer capacities, in points: the half of a split block plus a quarter
    // of room, growing by a quarter up to kBlockCapacity.
    static constexpr std::array<std::uint32_t, 4> kClassCap = {160, 200, 250, kBlockCapacity};
    static constexpr std::uint32_t kClassCount = kClassCap.size();
    static constexpr std::uint32_t kSplitClass = 0;
    static constexpr std::uint32_t kFullClass = kClassCount - 1;

    struct Block {
        char* buf = nullptr;  // cap records of stride_ bytes
        std::uint32_t cap = 0;
        std::uint32_t begin = 0;  // points live in buf[begin, end)
        std::uint32_t end = 0;
        std::uint16_t cls = 0;     // index into kClassCap
        std::uint16_t pooled = 0;  // buf lies in one of the pool's chunks
        double lastX = 0;  // X of the last point, read without touching the points
        std::uint32_t size() const { return end - begin; }
    };

    // Block buffers carved from 2 MiB chunks (huge pages where the system
    // offers them), with a free list per capacity class.
    class BlockPool {
    public:
        BlockPool() = default;
        ~BlockPool();
        BlockPool(const BlockPool&) = delete;
        BlockPool& operator=(const BlockPool&) = delete;
        explicit BlockPool(std::uint32_t stride) : stride_(stride) {}
        struct Slot {
            char* buf = nullptr;
            std::uint32_t cls = 0;
        };
        // A free buffer of class cls or larger; none (buf nullptr) when the
        // free lists hold none.
        Slot Reuse(std::uint32_t cls);
        // A buffer of class cls, or larger when a free one would otherwise
        // lie unused, from the free lists or a chunk.
        Slot Take(std::uint32_t cls);
        void Give(char* buf, std::uint32_t cls);
        std::size_t ReservedBytes() const { return chunks_.size() * kChunkBytes; }
        void swap(BlockPool& other) noexcept {
            chunks_.swap(other.chunks_);
            std::swap(next_, other.next_);
            std::swap(stop_, other.stop_);
            std::swap(free_, other.free_);
            std::swap(stride_, other.stride_);
        }

    private:
        static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
        struct FreeSlot {
            FreeSlot* next;
        };
        Slot Pop(std::uint32_t cls);
        std::size_t SlotBytes(std::uint32_t cls) const { return std::size_t{kClassCap[cls]} * stride_; }
        std::vector<void*> chunks_;
        char* next_ = nullptr;  // unused room of the newest chunk
        char* stop_ = nullptr;
        std::array<FreeSlot*, kClassCount> free_{};
        std::uint32_t stride_;
    };

    // Membership filter of X values: one 64-bit word per key, four bits in it.
    class XFilter {
    public:
        static std::uint64_t Hash(double x);
        bool MayContain(std::uint64_t h) const {
            const std::uint64_t m = Mask(h);
            return (words_[Slot(h)] & m) == m;
        }
        void Add(std::uint64_t h) { words_[Slot(h)] |= Mask(h); }
        void AddX(double x) { Add(Hash(x)); }
        // Empties the filter and sizes it for keys values.
        void Reset(std::size_t keys);
        std::size_t Capacity() const { return capacity_; }
        std::size_t Bytes() const { return words_.capacity() * sizeof(std::uint64_t); }

    private:
        std::size_t Slot(std::uint64_t h) const {
            return static_cast<std::size_t>(((h >> 32) * static_cast<std::uint64_t>(words_.size())) >> 32);
        }
        static std::uint64_t Mask(std::uint64_t h) {
            return (std::uint64_t{1} << (h & 63)) | (std::uint64_t{1} << ((h >> 6) & 63)) |
                   (std::uint64_t{1} << ((h >> 12) & 63)) | (std::uint64_t{1} << ((h >> 18) & 63));
        }
        std::vector<std::uint64_t> words_;
        std::size_t capacity_ = 0;
    };

    // The fitted values of SetFittedCurve; stored into the points before a
    // point is added (which gets 0).
    struct Curve {
        bool on = false;
        double a = 0, b = 0, c = 0;
        double At(double x) const { return a + b * x + c * x * x; }
    };
    void StoreCurve() {
        if (!curve_.on) return;
        const Curve k = curve_;
        WriteFitted([k](double x, double) { return k.At(x); });
    }

    // Record access: fields are doubles at byte offsets (the Id an int32).
    static double Get(const char* r, std::uint32_t at) {
        double v;
        std::memcpy(&v, r + at, sizeof v);
        return v;
    }
    static void Set(char* r, std::uint32_t at, double v) { std::memcpy(r + at, &v, sizeof v); }
    char* Rec(const Block& b, std::uint32_t i) const { return b.buf + std::size_t{i} * stride_; }
    const char* Record(Position p) const { return Rec(blocks_[p.block], blocks_[p.block].begin + p.offset); }
    char* Record(Position p) { return Rec(blocks_[p.block], blocks_[p.block].begin + p.offset); }
    double XOf(const Block& b, std::uint32_t i) const { return Get(Rec(b, i), 0); }
    // Writes point as a record (its Id only where Ids are stored).
    void Write(char* r, const TDataPoint& point) const;
    void AppendSlow(const TDataPoint& point);
    // The lane: the room after the last point while an append needs nothing
    // but that room (records of X and Y alone, no fitted curve to store
    // first, the Id the next one in order). AppendSlow opens it again after
    // whatever it did; every other insertion or removal stores the Ids
    // first, and changing the records closes it (Relayout), as do a fitted
    // curve and merging a batch.
    bool InLane(std::int32_t id) const { return lane_ != laneStop_ && static_cast<std::size_t>(id) == size_ + 1; }
    void LaneAppend(double x, double y) {
        Set(lane_, 0, x);
        Set(lane_, 8, y);
        lane_ += 16;
        ++laneBlock_->end;
        laneBlock_->lastX = x;
        ++size_;
    }
    void CloseLane() { lane_ = laneStop_ = nullptr; }
    void OpenLane();
    // Gives the records the fields asked for (a fitted value, an Id), by
    // storing every point again; the store is unchanged when that fails.
    void Relayout(bool fitted, bool ids);
    // Before a point goes anywhere but after the last one (or one goes away),
    // the Ids are stored.
    void StoreIds() {
        if (idAt_ == 0) Relayout(fittedAt_ != 0, true);
    }

    // Merges a waiting batch before the points are read. The store is never
    // const itself while it holds a batch (only AddPoint makes one), so the
    // const accessors may settle it.
    void Settle() const {
        if (!pending_.empty() || !runs_.empty()) const_cast<TPointStore*>(this)->Flush();
    }
    Position LowerBoundStored(double x) const;
    // While deferring, the filter holds every stored or waiting X between
    // filterLo_ and filterHi_; points appended or prepended outside that
    // range are added only when a probe needs them, so that filling in
    // ascending or descending order never touches the filter.
    void Noted(double x);
    bool FilterCovers(double x) const { return x >= filterLo_ && x <= filterHi_; }
    // Adds a covered X (hashed) to the filter, rebuilding it when full.
    void AddToFilter(std::uint64_t h);
    void SyncFilter();
    void RebuildFilter();
    // Index of the waiting point with this X, or npos.
    std::size_t FindWaiting(double x, std::uint64_t h) const;
    void IndexWaiting(std::size_t i, std::uint64_t h);
    void RebuildWaitingIndex();
    // The batch, sorted, becomes the newest run; runs of similar length merge.
    void SealBatch();
    void MergeNewestRuns();
    void FlushOneByOne(std::vector<TDataPoint>& run);
    void FlushRewriting(std::vector<TDataPoint>& run);

    // An empty block with room for at least the points of class cls.
    Block NewBlock(std::uint32_t cls);
    // Room in the index for one more block, taken before a block is changed
    // so that running out of memory leaves the store as it was.
    void MakeIndexRoom() {
        blocks_.MakeRoom();
        firstX_.MakeRoom();
    }
    void FreeBlock(Block& b);
    void InsertIntoBlock(std::size_t bi, std::uint32_t offset, const TDataPoint& point);
    void Place(Position p, const TDataPoint& point);
    void SplitAndInsert(std::size_t bi, std::uint32_t offset, const TDataPoint& point);

    // An array of trivially copyable values with free room at both ends:
    // adding at either end is amortised O(1), an insertion shifts the
    // shorter side.
    template <typename T>
    class GapArray {
    public:
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        std::size_t capacity() const { return buf_.size(); }
        T* data() { return buf_.data() + head_; }
        const T* data() const { return buf_.data() + head_; }
        T& operator[](std::size_t i) { return buf_[head_ + i]; }
        const T& operator[](std::size_t i) const { return buf_[head_ + i]; }
        T& front() { return (*this)[0]; }
        T& back() { return (*this)[size_ - 1]; }
        const T& front() const { return (*this)[0]; }
        const T& back() const { return (*this)[size_ - 1]; }
        T* begin() { return data(); }
        T* end() { return data() + size_; }
        const T* begin() const { return data(); }
        const T* end() const { return data() + size_; }
        void push_back(const T& v) { Insert(size_, v); }
        // Makes sure that the next Insert needs no memory, so it cannot throw.
        void MakeRoom() {
            const std::size_t tail = buf_.size() - head_ - size_;
            if (std::min(head_, tail) > 0 || std::max(head_, tail) >= Plenty()) return;
            Grow();
        }
        void shrink(std::size_t n) { size_ = n; }
        // Empties the array and gives it room for n values added at the back
        // (and some at the front) without allocating again.
        void Prepare(std::size_t n) {
            std::vector<T> fresh(n + n / 8 + 8);
            buf_.swap(fresh);
            head_ = n / 16 + 4;
            size_ = 0;
        }
        void swap(GapArray& other) noexcept {
            buf_.swap(other.buf_);
            std::swap(head_, other.head_);
            std::swap(size_, other.size_);
        }
        void Insert(std::size_t i, const T& v) {
            std::size_t tail = buf_.size() - head_ - size_;
            // The shorter side moves; when its end has no room, the values
            // are centred first where the other end has plenty, else the
            // array grows, so that adding at one end stays amortised O(1)
            // instead of shifting them all by one each time.
            const bool prefix = 2 * i <= size_;
            const std::size_t room = prefix ? head_ : tail;
            const std::size_t other = prefix ? tail : head_;
            if (room == 0) {
                if (other >= Plenty()) {
                    const std::size_t head = (buf_.size() - size_) / 2;
                    std::memmove(static_cast<void*>(buf_.data() + head), buf_.data() + head_, size_ * sizeof(T));
                    head_ = head;
                } else {
                    Grow();
                }
                tail = buf_.size() - head_ - size_;
            }
            if (head_ > 0 && (prefix || tail == 0)) {
                std::memmove(static_cast<void*>(buf_.data() + head_ - 1), buf_.data() + head_, i * sizeof(T));
                --head_;
            } else if (tail > 0) {
                std::memmove(static_cast<void*>(buf_.data() + head_ + i + 1), buf_.data() + head_ + i, (size_ - i) * sizeof(T));
            }
            buf_[head_ + i] = v;
            ++size_;
        }

    private:
        // Free room at one end worth centring the values for.
        std::size_t Plenty() const { return size_ / 4 + 2; }
        void Grow() {
            std::vector<T> grown(std::max<std::size_t>(8, 2 * buf_.size()));
            const std::size_t head = (grown.size() - size_) / 2;
            if (size_ > 0) std::memcpy(static_cast<void*>(grown.data() + head), buf_.data() + head_, size_ * sizeof(T));
            buf_.swap(grown);
            head_ = head;
        }
        std::vector<T> buf_;
        std::size_t head_ = 0;
        std::size_t size_ = 0;
    };

    // Record layout: X at 0, Y at 8, then the fitted value and the Id where
    // stored (offset 0: not stored).
    std::uint32_t stride_ = 16;
    std::uint32_t fittedAt_ = 0;
    std::uint32_t idAt_ = 0;
    Curve curve_;
    BlockPool pool_{16};  // declared before the blocks: it outlives them
    GapArray<Block> blocks_;
    GapArray<double> firstX_;  // X of each block's first point
    std::size_t size_ = 0;  // stored and waiting points
    char* lane_ = nullptr;  // next record of the lane, and its end
    char* laneStop_ = nullptr;
    Block* laneBlock_ = nullptr;  // the last block, while the lane is open

    bool deferring_ = false;
    XFilter filter_;
    double filterLo_ = std::numeric_limits<double>::infinity();
    double filterHi_ = -std::numeric_limits<double>::infinity();
    std::vector<TDataPoint> pending_;     // the waiting batch, in arrival order
    std::vector<std::uint32_t> waiting_;  // hash slots: index + 1 into pending_, 0 free
    std::vector<std::vector<TDataPoint>> runs_;  // sorted runs, longest first
    std::size_t runPoints_ = 0;
    static DeferralTuning deferral_;
};

inline TPointStore::DeferralTuning TPointStore::deferral_;

PLOTEK_PUBLIC_END
