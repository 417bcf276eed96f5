// Helpers shared by the preview test suites.
#pragma once

#include <memory>

#include "Graphics.h"
#include "Metafile.h"

// A picture of the given size filled with one colour, optionally with a word
// in 12-pixel Arial at (10, 10).
inline std::unique_ptr<TMetafile> Picture(int w, int h, TColor fill, const char* text = nullptr) {
    auto mf = std::make_unique<TMetafile>(w, h);
    TMetafileCanvas c(*mf);
    c.Pen().SetStyle(psClear);
    c.Brush().SetColor(fill);
    c.Rectangle(0, 0, w, h);
    if (text) {
        c.Font().SetName("Arial");
        c.Font().SetHeight(-12);
        c.Font().SetColor(clBlack);
        c.Brush().SetStyle(bsClear);
        c.TextOut(10, 10, text);
    }
    return mf;
}
