// The graph as a picture on the clipboard: PaintGraph recorded into a
// metafile of the control's size, with the end-of-paint handler's additions.
#include "Clipboard.h"
#include "Metafile.h"
#include "Plotek.h"

TMetafile TPlotek::RecordMetafile() {
    // The control's own canvas is the draw canvas again on every path.
    struct RestoreDrawCanvas {
        TPlotek& graph;
        ~RestoreDrawCanvas() { graph.SetDrawCanvas(&graph.Canvas()); }
    } restore{*this};

    TMetafile metafile(width(), height());
    {
        // Released (and the recording closed) also when the paint fails.
        TMetafileCanvas recording(metafile);
        SetDrawCanvas(&recording);
        PaintGraph();
        if (OnPaintEnd) {
            try {
                OnPaintEnd(this, &recording);
            } catch (...) {
                // The picture goes out without what the handler failed to add.
            }
        }
    }
    return metafile;
}

void TPlotek::CopyToClipboard() { PutMetafileOnClipboard(RecordMetafile()); }
