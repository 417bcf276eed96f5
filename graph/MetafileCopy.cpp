// The graph as a picture on the clipboard: PaintGraph recorded into a
// metafile of the control's size, with the end-of-paint handler's additions.
#include <new>

#include "Clipboard.h"
#include "Exceptions.h"
#include "Metafile.h"
#include "Plotek.h"

TMetafile TPlotek::RecordMetafile() {
    // The control's own canvas is the draw canvas again on every path.
    struct RestoreDrawCanvas {
        TPlotek& graph;
        ~RestoreDrawCanvas() { graph.SetDrawCanvas(&graph.Canvas()); }
    } restore{*this};

    try {
        TMetafile metafile(width(), height());
        {
            // Released (and the recording closed) also when the paint fails.
            TMetafileCanvas recording(metafile);
            try {
                SetDrawCanvas(&recording);
                PaintGraph();
                if (OnPaintEnd) {
                    try {
                        OnPaintEnd(this, &recording);
                    } catch (const std::bad_alloc&) {
                        // Not the handler's failure: the recording itself may be incomplete.
                        throw;
                    } catch (...) {
                        // The picture goes out without what the handler failed to add.
                    }
                }
            } catch (const std::bad_alloc&) {
                recording.Drop();
                throw;
            }
            SetDrawCanvas(&Canvas());
            recording.End();
        }
        return metafile;
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Not enough memory to copy the graph");
    }
}

void TPlotek::CopyToClipboard() {
    TMetafile metafile = RecordMetafile();
    try {
        PutMetafileOnClipboard(metafile);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Not enough memory to copy the graph");
    }
}
