// AddMetafile when an allocation fails part-way: the buffer is left as it
// was (no page made for the picture stays), and the picture and everything
// made for it are released; the sanitizer build's leak checker sees the rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "CanvasPanel.h"
#include "Print_preview.h"
#include "PreviewTestSupport.h"

namespace {
// The next allocation of this size fails (0: none does). Only sizes of our
// own objects are chosen, so the failure is raised in our code, never
// inside Qt (which is built without exception support).
std::size_t gFailSize = 0;
int gFailSkip = 0;  // allocations of that size to let through first
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
    if (gFailSize != 0 && n == gFailSize && gFailSkip-- == 0) {
        gFailSize = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(AddMetafileFailure, LeavesTheBufferAsItWasAndReleasesThePicture) {
    TPrintout buffer;
    buffer.AddMetafile(1, Picture(20, 10, clRed), 0.5, 0.5);
    struct Case {
        const char* name;
        std::size_t size;
        int skip;
    } cases[] = {
        {"the item's view", sizeof(TPanelWithCanvas), 0},
        {"the third new page", sizeof(Tsingle_page), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFailSkip = c.skip;
        gFailSize = c.size;
        EXPECT_THROW(buffer.AddMetafile(5, Picture(20, 10, clBlue), 1.0, 1.0), std::bad_alloc);
        gFailSize = 0;
        EXPECT_EQ(buffer.PageCount(), 1);
        EXPECT_EQ(buffer.LastPage, 1);
        EXPECT_EQ(buffer.Pages[0]->obj_count(), 1);
        EXPECT_EQ(buffer.Pages[0]->FControls.size(), 1u);
    }
    // The buffer goes on working.
    buffer.AddMetafile(2, Picture(20, 10, clBlue), 1.0, 1.0);
    EXPECT_EQ(buffer.PageCount(), 2);
    EXPECT_EQ(buffer.Pages[1]->obj_count(), 1);
}

}  // namespace
