// The ordered storage of a series' points: contiguous blocks of up to
// kBlockCapacity points in ascending X order (the leaf level of a B+-tree),
// with an index of each block's first X. Appending at either end is amortised
// O(1); an insertion anywhere costs a binary search plus a shift inside one
// block; iteration walks contiguous memory. Block buffers come in a few fixed
// capacities; a large store carves them from 2 MiB chunks backed by huge
// pages, so that random insertions do not pay a page walk on every block.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

// One point of a series. Fitted holds the fitted curve's value at X (for a
// spline: its second derivative); points of a fitted curve use X and Fitted.
struct TDataPoint {
    std::int32_t Id = 0;
    double X = 0;
    double Y = 0;
    double Fitted = 0;
};

namespace point_store_detail {

constexpr std::size_t kMaxClasses = 16;

struct Classes {
    std::array<std::uint32_t, kMaxClasses> cap{};
    std::uint32_t count = 0;
};

constexpr Classes MakeClasses(std::uint32_t full) {
    Classes c;
    const std::uint32_t half = full / 2;
    std::uint32_t cap = half + half / 4;
    while (true) {
        c.cap[c.count++] = cap;
        if (cap == full) break;
        cap = std::min(full, cap + std::max<std::uint32_t>(16, cap / 4));
    }
    return c;
}

}  // namespace point_store_detail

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

    // Position of a point: block number and offset inside the block.
    struct Position {
        std::size_t block = 0;
        std::uint32_t offset = 0;
    };

    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TDataPoint;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const TDataPoint*, TDataPoint*>;
        using reference = std::conditional_t<Const, const TDataPoint&, TDataPoint&>;

        Iterator() = default;
        reference operator*() const { return *p_; }
        pointer operator->() const { return p_; }
        Iterator& operator++() {
            if (++p_ == stop_) Enter(block_ + 1);
            return *this;
        }
        Iterator operator++(int) {
            Iterator t = *this;
            ++*this;
            return t;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.p_ == b.p_; }

    private:
        friend class TPointStore;
        using StorePtr = std::conditional_t<Const, const TPointStore*, TPointStore*>;
        Iterator(StorePtr store, std::size_t block, std::uint32_t offset) : store_(store) {
            Enter(block);
            if (p_ != nullptr) p_ += offset;
        }
        void Enter(std::size_t block) {
            block_ = block;
            if (block < store_->blocks_.size()) {
                const Block& b = store_->blocks_[block];
                p_ = b.buf + b.begin;
                stop_ = b.buf + b.end;
            } else {
                p_ = stop_ = nullptr;
            }
        }
        StorePtr store_ = nullptr;
        std::size_t block_ = 0;
        pointer p_ = nullptr;
        pointer stop_ = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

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

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(); }

    // First and last point; the store must not be empty.
    TDataPoint& front() { return blocks_.front().buf[blocks_.front().begin]; }
    TDataPoint& back() { return blocks_.back().buf[blocks_.back().end - 1]; }
    const TDataPoint& front() const { return blocks_.front().buf[blocks_.front().begin]; }
    const TDataPoint& back() const { return blocks_.back().buf[blocks_.back().end - 1]; }

    // Position of the first point whose X is not below x; the end position
    // (block = number of blocks) when there is none.
    Position LowerBound(double x) const;
    bool IsEnd(Position p) const { return p.block >= blocks_.size(); }
    TDataPoint& At(Position p) { return blocks_[p.block].buf[blocks_[p.block].begin + p.offset]; }

    // Iterator at the first point whose X is not below x.
    const_iterator LowerBoundIterator(double x) const;

    // Stores point after the last one.
    void Append(const TDataPoint& point);
    // Stores point before the one at p (or after the last one for the end position).
    void InsertBefore(Position p, const TDataPoint& point);

    // Removes every point whose X equals that of the point before it; returns
    // the number removed.
    std::size_t DeleteDuplicates();

    // Bytes held for the points and the block index.
    std::size_t MemoryBytes() const;

private:
    // Buffer capacities, in points: the half of a split block plus a quarter
    // of room, growing by a quarter (at least 16) up to kBlockCapacity.
    using Classes = point_store_detail::Classes;
    static constexpr std::size_t kMaxClasses = point_store_detail::kMaxClasses;
    static constexpr Classes kClasses = point_store_detail::MakeClasses(kBlockCapacity);
    static constexpr std::uint32_t kSplitClass = 0;
    static constexpr std::uint32_t kFullClass = kClasses.count - 1;
    static_assert(kClasses.cap[kFullClass] == kBlockCapacity);

    struct Block {
        TDataPoint* buf = nullptr;
        std::uint32_t cap = 0;
        std::uint32_t begin = 0;  // points live in buf[begin, end)
        std::uint32_t end = 0;
        std::uint16_t cls = 0;     // index into kClasses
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
        struct Slot {
            TDataPoint* buf = nullptr;
            std::uint32_t cls = 0;
        };
        // A free buffer of class cls or larger; none (buf nullptr) when the
        // free lists hold none.
        Slot Reuse(std::uint32_t cls);
        // A buffer of class cls, or larger when a free one would otherwise
        // lie unused, from the free lists or a chunk.
        Slot Take(std::uint32_t cls);
        void Give(TDataPoint* buf, std::uint32_t cls);
        std::size_t ReservedBytes() const { return chunks_.size() * kChunkBytes; }

    private:
        static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
        struct FreeSlot {
            FreeSlot* next;
        };
        Slot Pop(std::uint32_t cls);
        std::vector<void*> chunks_;
        char* next_ = nullptr;  // unused room of the newest chunk
        char* stop_ = nullptr;
        std::array<FreeSlot*, kMaxClasses> free_{};
    };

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
            if (head_ > 0 || head_ + size_ < buf_.size()) return;
            std::vector<T> grown(std::max<std::size_t>(8, 2 * buf_.size()));
            const std::size_t head = (grown.size() - size_) / 2;
            if (size_ > 0) std::memcpy(static_cast<void*>(grown.data() + head), buf_.data() + head_, size_ * sizeof(T));
            buf_.swap(grown);
            head_ = head;
        }
        void shrink(std::size_t n) { size_ = n; }
        void Insert(std::size_t i, const T& v) {
            const std::size_t tail = buf_.size() - head_ - size_;
            if (head_ > 0 && (2 * i <= size_ || tail == 0)) {
                std::memmove(static_cast<void*>(buf_.data() + head_ - 1), buf_.data() + head_, i * sizeof(T));
                --head_;
            } else if (tail > 0) {
                std::memmove(static_cast<void*>(buf_.data() + head_ + i + 1), buf_.data() + head_ + i, (size_ - i) * sizeof(T));
            } else {
                std::vector<T> grown(std::max<std::size_t>(8, 2 * buf_.size()));
                const std::size_t head = (grown.size() - size_ - 1) / 2;
                if (size_ > 0) {
                    std::memcpy(static_cast<void*>(grown.data() + head), buf_.data() + head_, i * sizeof(T));
                    std::memcpy(static_cast<void*>(grown.data() + head + i + 1), buf_.data() + head_ + i,
                                (size_ - i) * sizeof(T));
                }
                buf_.swap(grown);
                head_ = head;
            }
            buf_[head_ + i] = v;
            ++size_;
        }

    private:
        std::vector<T> buf_;
        std::size_t head_ = 0;
        std::size_t size_ = 0;
    };

    BlockPool pool_;  // declared first: it outlives the blocks
    GapArray<Block> blocks_;
    GapArray<double> firstX_;  // X of each block's first point
    std::size_t size_ = 0;
};
