// Metafiles on the system clipboard.
//
// Putting a metafile places three renderings: a private type holding the
// recorded picture (for a lossless round trip inside this process), SVG
// (image/svg+xml, viewBox in pixels) and a PNG/image for other programs; the
// PNG bytes are encoded from the image when a reader first asks for them.
// Reading back takes the private type only when it is exactly what this
// process put there; a picture from elsewhere is read only through the SVG
// renderer or as an image, never by loading foreign picture bytes.
#pragma once

#include <QByteArray>

#include "Metafile.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

// MIME type of the private picture format.
inline constexpr const char* PlotekMetafileMime = "application/x-plotek-metafile";

// Replaces the clipboard's contents with the metafile.
void PutMetafileOnClipboard(const TMetafile& metafile);
// True when the clipboard holds a picture GetMetafileFromClipboard can read.
bool ClipboardHasMetafile();
// A new metafile from the clipboard's picture; raises Exception "The clipboard
// does not hold a picture" when there is none.
TMetafile GetMetafileFromClipboard();

// A new metafile from SVG text of another program, as the clipboard reads
// it: a picture refers to nothing outside the text (images only as data:
// URLs; linked files and style sheets are left out), and text of more than
// 16 MB raises Exception "The picture on the clipboard is too large (more
// than 16 MB of SVG)". Empty when the text is not a picture.
TMetafile MetafileFromForeignSvg(const QByteArray& svg);

// The SVG rendering of a metafile (also used for the clipboard): width,
// height and viewBox in pixels of the metafile's frame.
QByteArray MetafileToSvg(const TMetafile& metafile);

PLOTEK_PUBLIC_END
