// A recorded vector picture with its logical size, and the canvas that records
// into it.
//
// A metafile's units are screen pixels of the reference device (the screen,
// 1/96 inch at 96 pixels per inch). Width x Height is its frame: StretchDraw
// (Canvas.h) maps that frame onto a destination rectangle on any device.
#pragma once

#include <QPicture>

#include "Canvas.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class TMetafile {
public:
    TMetafile() = default;
    TMetafile(int width, int height) : width_(width), height_(height) {}

    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }

    // True when nothing has been recorded.
    bool Empty() const { return picture_.isNull(); }
    // Forgets the recording (the size stays).
    void Clear() { picture_ = QPicture(); }

    const QPicture& Picture() const { return picture_; }
    // Takes over a recorded picture; its bounding rectangle becomes the frame.
    void SetPicture(const QPicture& picture);

private:
    QPicture picture_;
    int width_ = 0;
    int height_ = 0;
};

// A canvas recording into a metafile, with the screen as reference device.
// End() finishes the recording and puts it into the metafile; call it where
// a failure can be reported (it rethrows what ending raised, std::bad_alloc
// included, after dropping the recording). The destructor never throws: it
// ends a recording still open as End() does, and drops it when it cannot be
// ended. After an allocation failure while recording, Drop() it: the
// recording may stop in the middle of a drawing command.
class TMetafileCanvas : public TCanvas {
public:
    explicit TMetafileCanvas(TMetafile& metafile);
    ~TMetafileCanvas() override;

    void End() override;
    // Throws the recording away; the metafile keeps what it had.
    void Drop() noexcept;

private:
    TMetafile* metafile_;
    QPicture recording_;
};

PLOTEK_PUBLIC_END
