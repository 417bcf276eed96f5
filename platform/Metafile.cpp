#include "Metafile.h"

void TMetafile::SetPicture(const QPicture& picture) {
    picture_ = picture;
    if (!picture_.isNull()) picture_.setBoundingRect(QRect(0, 0, width_, height_));
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile) : metafile_(&metafile) { Begin(&recording_); }

TMetafileCanvas::~TMetafileCanvas() { End(); }

void TMetafileCanvas::End() {
    if (!Active()) return;
    TCanvas::End();
    // Qt's own bounding rectangle drops thin lines: the frame is the metafile's size.
    recording_.setBoundingRect(QRect(0, 0, metafile_->Width(), metafile_->Height()));
    metafile_->SetPicture(recording_);
}
