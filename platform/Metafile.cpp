#include "Metafile.h"

void TMetafile::SetPicture(const QPicture& picture) {
    picture_ = picture;
    if (!picture_.isNull()) picture_.setBoundingRect(QRect(0, 0, width_, height_));
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile) : metafile_(&metafile) { Begin(&recording_); }

TMetafileCanvas::~TMetafileCanvas() {
    if (!Active()) return;
    try {
        End();
    } catch (...) {
        // End() has dropped the recording; nothing can be reported here.
    }
}

void TMetafileCanvas::End() {
    if (!Active()) return;
    try {
        TCanvas::End();
        // Qt's own bounding rectangle drops thin lines: the frame is the metafile's size.
        recording_.setBoundingRect(QRect(0, 0, metafile_->Width(), metafile_->Height()));
        metafile_->SetPicture(recording_);
    } catch (...) {
        // Ending writes into the recording and can run out of memory; the
        // picture is unusable then.
        Drop();
        throw;
    }
}

void TMetafileCanvas::Drop() noexcept {
    // The recorded data goes with the canvas.
    Abandon();
}
