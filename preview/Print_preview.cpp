#include "Print_preview.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <new>

#include "Canvas.h"
#include "Convert.h"
#include "Exceptions.h"
#include "Handles.h"
#include "Numeric.h"
#include "Panel.h"
#include "Printer.h"
#include "Screen.h"

TPrinterMetrics PrinterMetrics;

namespace {

// a * b div c with the product in 64 bits and the quotient truncated toward
// zero; 0 when there is nothing to divide by (no sheet size known yet).
std::int32_t MulDivTrunc(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return 0;
    const std::int64_t q = std::int64_t(a) * b / c;
    if (q > std::numeric_limits<std::int32_t>::max() || q < std::numeric_limits<std::int32_t>::min())
        throw EOverflow(kOverflowMessage);
    return std::int32_t(q);
}

// left + Round(extent) as a 32-bit coordinate.
std::int32_t Offset(std::int32_t left, std::int32_t extent) {
    const std::int64_t v = std::int64_t(left) + extent;
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        throw EInvalidOp(kInvalidOpMessage);
    return std::int32_t(v);
}

TPanelWithCanvas* ViewOf(void* sender) { return static_cast<TPanelWithCanvas*>(sender); }

}  // namespace

// ---- Grid size up-down

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    auto arrow = [this](Qt::ArrowType type, bool up, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(name));
        b->setArrowType(type);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, up] { Step(up); });
        return b;
    };
    up_ = arrow(Qt::UpArrow, true, "up");
    down_ = arrow(Qt::DownArrow, false, "down");
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, Min, Max); }

void TUpDown::Step(bool up) {
    int base = position_;
    int typed = 0;
    if (Associate && TryStrToInt(Associate->text(), typed)) base = std::clamp(typed, Min, Max);
    int next = up ? base + 1 : base - 1;
    if (next > Max) next = Wrap ? Min : Max;
    if (next < Min) next = Wrap ? Max : Min;
    position_ = next;
    if (Associate) Associate->setText(QString::number(position_));
    if (OnChanging) OnChanging(this);
}

// ---- Preview window

namespace {

// Simple 16 x 16 pictures for the toolbar.
enum class GlyphKind { First, Last, Prior, Next, Width, Full, PrintOne, PrintAll, Setup, Clear, Close };

QPixmap MakeGlyph(GlyphKind kind) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor ink(0, 0, 128);
    p.setPen(QPen(ink, 1));
    p.setBrush(ink);
    auto triangle = [&p](int x, bool right) {
        const QPoint pts[3] = {QPoint(right ? x : x + 5, 3), QPoint(right ? x + 5 : x, 8),
                               QPoint(right ? x : x + 5, 13)};
        p.drawPolygon(pts, 3);
    };
    auto sheet = [&p](const QRect& r) {
        p.setBrush(Qt::white);
        p.setPen(Qt::black);
        p.drawRect(r);
    };
    switch (kind) {
        case GlyphKind::First: p.drawRect(3, 3, 1, 10); triangle(6, false); break;
        case GlyphKind::Last: triangle(5, true); p.drawRect(12, 3, 1, 10); break;
        case GlyphKind::Prior: triangle(5, false); break;
        case GlyphKind::Next: triangle(6, true); break;
        case GlyphKind::Width: sheet(QRect(1, 3, 13, 10)); p.drawLine(3, 8, 11, 8); break;
        case GlyphKind::Full: sheet(QRect(4, 1, 8, 13)); break;
        case GlyphKind::PrintOne:
        case GlyphKind::PrintAll:
            sheet(QRect(4, 1, 7, 6));
            p.setBrush(QColor(128, 128, 128));
            p.drawRect(1, 7, 13, 6);
            if (kind == GlyphKind::PrintAll) {
                p.setBrush(Qt::white);
                p.drawRect(7, 0, 7, 4);
            }
            break;
        case GlyphKind::Setup:
            sheet(QRect(3, 1, 10, 13));
            p.setPen(QPen(ink, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(5, 3, 6, 9);
            break;
        case GlyphKind::Clear:
            sheet(QRect(3, 1, 10, 13));
            p.setPen(QPen(QColor(192, 0, 0), 2));
            p.drawLine(4, 3, 12, 12);
            break;
        case GlyphKind::Close:
            p.setPen(QPen(QColor(192, 0, 0), 2));
            p.drawLine(3, 3, 12, 12);
            p.drawLine(12, 3, 3, 12);
            break;
    }
    return pm;
}

TFont ArialFont(int height) {
    TFont f;
    f.SetName("Arial");
    f.SetHeight(height);
    f.SetColor(clBlack);
    return f;
}

}  // namespace

TPrintPreview_form::TPrintPreview_form(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrintPreview_form"));
    setWindowTitle(QStringLiteral("Print preview"));
    setFont(ArialFont(-12).ToQFont());
    // Restored bounds; ShowPreview opens the window maximised.
    setGeometry(156, 121, 666, 493);

    Panel3 = new TPanel(this);
    Panel3->setGeometry(0, 0, 666, 73);
    Panel3->SetBevelInner(bvLowered);
    Panel3->SetBorderWidth(2);
    SetAlign(Panel3, alTop);
    Panel2 = new TPanel(this);
    Panel2->setGeometry(0, 463, 666, 30);
    SetAlign(Panel2, alBottom);
    sb = new QScrollArea(this);
    sb->setGeometry(0, 73, 666, 367);
    sb->setFrameShape(QFrame::NoFrame);
    sb->setWidgetResizable(false);
    sb->horizontalScrollBar()->setSingleStep(16);
    sb->verticalScrollBar()->setSingleStep(16);
    sbContent_ = new QWidget;
    sb->setWidget(sbContent_);
    SetAlign(sb, alClient);

    const QFont buttonFont = ArialFont(-11).ToQFont();
    auto button = [&](const char* name, const char* caption, int left, GlyphKind glyph, void (TPrintPreview_form::*action)()) {
        auto* b = new TExplorerButton(Panel3);
        b->setObjectName(QString::fromUtf8(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(left, 8, 51, 57);
        b->SetLayout(blBitmapBottom);
        b->SetOptions({boMonoDisplay, boPopupMark});
        b->SetWordWrap(true);
        b->setFont(buttonFont);
        b->SetGlyph(MakeGlyph(glyph));
        // Reachable with Tab; Space presses a focused button.
        b->setFocusPolicy(Qt::TabFocus);
        b->OnClick = [this, action](void*) { (this->*action)(); };
        return b;
    };
    using F = TPrintPreview_form;
    FirstBtn = button("FirstBtn", "First   page", 8, GlyphKind::First, &F::FirstBtnClick);
    LastBtn = button("LastBtn", "Last  page", 62, GlyphKind::Last, &F::LastBtnClick);
    PriorBtn = button("PriorBtn", "Previous page", 116, GlyphKind::Prior, &F::PriorBtnClick);
    NextBtn = button("NextBtn", "Next  page", 171, GlyphKind::Next, &F::NextBtnClick);
    WidthButton = button("WidthButton", "Page  width", 225, GlyphKind::Width, &F::WidthButtonClick);
    FullButton = button("FullButton", "Full   page", 279, GlyphKind::Full, &F::FullButtonClick);
    ThisPageBtn = button("ThisPageBtn", "Print this page", 333, GlyphKind::PrintOne, &F::ThisPageBtnClick);
    PrintBtn = button("PrintBtn", "Print all  pages", 387, GlyphKind::PrintAll, &F::PrintBtnClick);
    SetupBtn = button("SetupBtn", "Printer  setup", 442, GlyphKind::Setup, &F::SetupBtnClick);
    ClearBtn = button("ClearBtn", "Clear  buffer", 496, GlyphKind::Clear, &F::ClearBtnClick);
    CloseButton = button("CloseButton", "Close preview", 550, GlyphKind::Close, &F::CloseButtonClick);

    SnapToGrid = new QCheckBox(QStringLiteral("Snap to grid"), Panel2);
    SnapToGrid->setObjectName(QStringLiteral("SnapToGrid"));
    SnapToGrid->setGeometry(410, 6, 97, 17);
    SnapToGrid->setChecked(false);
    connect(SnapToGrid, &QCheckBox::clicked, this, [this] { SnapToGridClick(); });
    Edit1 = new QLineEdit(QStringLiteral("8"), Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(500, 4, 27, 23);
    UpDown1 = new TUpDown(Panel2);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(527, 4, 9, 23);
    // The box takes the grid sizes the handle can snap to.
    UpDown1->Min = kMinGridSize;
    UpDown1->Max = kMaxGridSize;
    UpDown1->SetPosition(8);
    UpDown1->Wrap = false;
    UpDown1->Associate = Edit1;
    UpDown1->OnChanging = [this](void*) { UpDown1Changing(); };
    // A typed grid size is checked as it is typed, a refused one shown beside
    // the box (not in a message box per keystroke), and applied when the
    // entry is finished: a half-typed number never becomes the grid.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { GridSizeFromBox(); });
    connect(Edit1, &QLineEdit::editingFinished, this, [this] { ApplyGrid(); });
    GridError = new QLabel(Panel2);
    GridError->setObjectName(QStringLiteral("GridError"));
    GridError->setGeometry(542, 4, 300, 23);
    GridError->setStyleSheet(QStringLiteral("color: #b00000;"));
    GridError->hide();

    // Tab order: the toolbar left to right, then the grid controls.
    QWidget* order[] = {FirstBtn, LastBtn,  PriorBtn, NextBtn,  WidthButton, FullButton,
                        ThisPageBtn, PrintBtn, SetupBtn, ClearBtn, CloseButton, SnapToGrid, Edit1};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    MakeShortcuts();

    FormCreate();
}

void TPrintPreview_form::MakeShortcuts() {
    // Each key does what its button does, and nothing while that button is
    // disabled (no page before the first, no print job on an empty buffer).
    auto key = [this](QKeySequence sequence, TExplorerButton* button, void (TPrintPreview_form::*action)()) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, button, action] {
            if (button->isEnabled()) (this->*action)();
        });
    };
    using F = TPrintPreview_form;
    key(QKeySequence(Qt::CTRL | Qt::Key_P), PrintBtn, &F::PrintBtnClick);
    key(QKeySequence(Qt::Key_PageUp), PriorBtn, &F::PriorBtnClick);
    key(QKeySequence(Qt::Key_PageDown), NextBtn, &F::NextBtnClick);
    key(QKeySequence(Qt::Key_Home), FirstBtn, &F::FirstBtnClick);
    key(QKeySequence(Qt::Key_End), LastBtn, &F::LastBtnClick);
    key(QKeySequence(Qt::CTRL | Qt::Key_0), FullButton, &F::FullButtonClick);
    key(QKeySequence(Qt::CTRL | Qt::Key_1), WidthButton, &F::WidthButtonClick);
    key(QKeySequence(Qt::Key_Escape), CloseButton, &F::CloseButtonClick);
}

TPrintPreview_form::~TPrintPreview_form() { FormDestroy(); }

TRect TPrintPreview_form::PageSetupMargins() const {
    return PageSetupDialog1 ? PageSetupDialog1->Margins : pageSetupMargins_;
}

void TPrintPreview_form::SetPageSetupMargins(const TRect& margins) {
    pageSetupMargins_ = margins;
    if (PageSetupDialog1) PageSetupDialog1->Margins = margins;
}

void TPrintPreview_form::FormCreate() {
    CurrentPage = 1;
    FullPage = true;
    PaintArea = new TPanelWithCanvas(sbContent_);
    PaintArea->OnPaint = [this](void* sender) { PaintAreaPaint(sender); };
    StretchHandle1 = new TStretchHandle(this);
    StretchHandle1->OnMoved = [this](void* sender) { StretchHandle1Moved(sender); };
    StretchHandle1->OnKeyDown = [this](void*, int& key, Qt::KeyboardModifiers) { StretchHandle1KeyDown(key); };
    PageSetupDialog1 = new TPageSetupDialog(this);
    PageSetupDialog1->Margins = pageSetupMargins_;
    PageSetupDialog1->OnInitPaintPage = [this](void* sender, std::int16_t paperSize, TPSPaperType paperType,
                                               TPSPaperOrientation orientation, TPSPrinterType printerType,
                                               PPSDlgData data) {
        return PageSetupDialog1InitPaintPage(sender, paperSize, paperType, orientation, printerType, data);
    };
    PageSetupDialog1->OnPaintPage = [this](void* sender, TPSPaintWhat what, TCanvas* canvas, const TRect& rect) {
        return PageSetupDialog1PaintPage(sender, what, canvas, rect);
    };
}

void TPrintPreview_form::FormDestroy() {
    if (StretchHandle1) StretchHandle1->Detach();
    if (PaintArea) {
        // The item views belong to their pages: take them out, last first.
        const auto children = PaintArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->setParent(nullptr);
    }
    delete PaintArea;
    PaintArea = nullptr;
    delete StretchHandle1;
    StretchHandle1 = nullptr;
    delete PageSetupDialog1;
    PageSetupDialog1 = nullptr;
}

void TPrintPreview_form::FormShow() {
    BufferChanged();
    if (Printout && Printout->PageCount() >= 1 && PaintArea) PaintArea->show();
}

void TPrintPreview_form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    // The window may open at another size than it was laid out for (it opens
    // maximised): the zoom is computed for the size it has now.
    if (PaintArea) ApplyZoomMode();
}

void TPrintPreview_form::BufferChanged() {
    if (!PaintArea) return;
    const std::int32_t pages = Printout ? Printout->PageCount() : 0;
    CurrentPage = std::clamp(CurrentPage, std::int32_t(1), std::max(pages, std::int32_t(1)));
    ThisPageBtn->setEnabled(pages > 0);
    PrintBtn->setEnabled(pages > 0);
    if (pages == 0) {
        Panel2->SetCaption(QStringLiteral("No pages"));
        for (QWidget* b : {FirstBtn, PriorBtn, NextBtn, LastBtn}) b->setEnabled(false);
    } else if (Printout->ShownPage != CurrentPage) {
        // The page number in the status text is the page the next paint shows.
        Panel2->SetCaption(QString::asprintf("Page %d of %d", CurrentPage, pages));
    }
    PaintArea->update();
}

void TPrintPreview_form::PaintAreaPaint(void*) {
    if (Printout) Printout->ShowPage(CurrentPage);
}

void TPrintPreview_form::FirstBtnClick() {
    if (Printout) Printout->ShowPage(1);
}

// The page asked for becomes the current one even when it does not exist
// (ShowPage only records pages it shows): after the buffer shrank below the
// current page, repeated presses walk down to a page that exists instead of
// asking for the same missing page again.
void TPrintPreview_form::PriorBtnClick() {
    if (!Printout || CurrentPage <= std::numeric_limits<std::int32_t>::min()) return;
    CurrentPage = CurrentPage - 1;
    Printout->ShowPage(CurrentPage);
}

void TPrintPreview_form::NextBtnClick() {
    if (!Printout || CurrentPage >= std::numeric_limits<std::int32_t>::max()) return;
    CurrentPage = CurrentPage + 1;
    Printout->ShowPage(CurrentPage);
}

void TPrintPreview_form::LastBtnClick() {
    if (Printout) Printout->ShowPage(Printout->PageCount());
}

void TPrintPreview_form::WidthButtonClick() {
    if (FullPage && StretchHandle1) StretchHandle1->Detach();
    const bool visible = !PaintArea->isHidden();
    PaintArea->hide();
    const int w = std::max(0, width() - 45);
    const int h = std::max(0, MulDivTrunc(w, PrinterMetrics.PageHeight, PrinterMetrics.PageWidth));
    PaintArea->SetBounds(15, 15, w, h);
    PaintArea->setVisible(visible);
    FullPage = false;
    FitScrollContent();
}

void TPrintPreview_form::FullButtonClick() {
    if (!FullPage && StretchHandle1) StretchHandle1->Detach();
    const bool visible = !PaintArea->isHidden();
    PaintArea->hide();
    const int h = std::max(0, sb->height() - 30);
    const int w = std::max(0, MulDivTrunc(h, PrinterMetrics.PageWidth, PrinterMetrics.PageHeight));
    const int left = frameGeometry().width() / 2 - w / 2;
    PaintArea->SetBounds(left, 15, w, h);
    PaintArea->setVisible(visible);
    FullPage = true;
    FitScrollContent();
}

void TPrintPreview_form::ThisPageBtnClick() {
    if (Printout) Printout->PrintPage(CurrentPage);
}

void TPrintPreview_form::PrintBtnClick() {
    if (Printout) Printout->PrintAll();
}

void TPrintPreview_form::SetupBtnClick() {
    // Confirmed or cancelled, the metrics are read again and the zoom
    // re-applied (RefreshPrinterMetrics does both).
    try {
        PageSetupDialog1->Execute();
    } catch (...) {
        if (Printout) Printout->RefreshPrinterMetrics();
        throw;
    }
    if (Printout)
        Printout->RefreshPrinterMetrics();
    else
        ApplyZoomMode();
    PaintArea->update();
}

void TPrintPreview_form::ClearBtnClick() {
    if (Printout) Printout->Clear();
    ApplyZoomMode();
    // The next paint finds no page and hides the page area.
    PaintArea->update();
}

void TPrintPreview_form::CloseButtonClick() { close(); }

void TPrintPreview_form::ApplyZoomMode() {
    if (FullPage)
        FullButtonClick();
    else
        WidthButtonClick();
}

void TPrintPreview_form::StretchHandle1KeyDown(int key) {
    // The arrow keys move (or with Shift resize) the selected view: its page
    // rectangle follows exactly as after a move with the mouse.
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)
        StretchHandle1Moved(StretchHandle1);
}

void TPrintPreview_form::StretchHandle1Moved(void*) {
    if (!StretchHandle1 || StretchHandle1->ChildCount() < 1) return;
    // A move raises no resize notification: run it, so that the view's page
    // rectangle follows the move.
    if (auto* view = qobject_cast<TPanelWithCanvas*>(StretchHandle1->Children(0)); view && view->OnResize)
        view->OnResize(view);
}

int TPrintPreview_form::GridSizeFromBox() {
    int size = 0;
    const bool ok = TryStrToInt(Edit1->text().trimmed(), size) && size >= kMinGridSize && size <= kMaxGridSize;
    GridError->setText(ok ? QString() : QStringLiteral("The grid size is a whole number from %1 to %2")
                                            .arg(kMinGridSize)
                                            .arg(kMaxGridSize));
    GridError->setVisible(!ok);
    Edit1->setStyleSheet(ok ? QString() : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    return ok ? size : 0;
}

void TPrintPreview_form::ApplyGrid() {
    const int size = GridSizeFromBox();
    if (!SnapToGrid->isChecked()) {
        StretchHandle1->SetGridX(1);
        StretchHandle1->SetGridY(1);
        return;
    }
    if (size == 0) {
        // Refused: the grid stays as it was, and the check box says whether
        // it snaps.
        SnapToGrid->setChecked(StretchHandle1->SnapToGrid());
        return;
    }
    StretchHandle1->SetGridX(size);
    StretchHandle1->SetGridY(size);
}

void TPrintPreview_form::SnapToGridClick() { ApplyGrid(); }

void TPrintPreview_form::UpDown1Changing() { ApplyGrid(); }

bool TPrintPreview_form::PageSetupDialog1InitPaintPage(void*, std::int16_t, TPSPaperType, TPSPaperOrientation,
                                                       TPSPrinterType, PPSDlgData) {
    return false;
}

bool TPrintPreview_form::PageSetupDialog1PaintPage(void*, TPSPaintWhat paintWhat, TCanvas* canvas,
                                                   const TRect& rect) {
    if (paintWhat == pwFullPage) {
        if (canvas && Printout) {
            if (TMetafile* page = Printout->PageMetafile(CurrentPage)) canvas->StretchDraw(rect, *page);
        }
        return false;
    }
    return paintWhat == pwSampleText;
}

void TPrintPreview_form::FitScrollContent() {
    const QRect area = PaintArea->geometry();
    const QSize viewport = sb->viewport()->size();
    sbContent_->resize(std::max(viewport.width(), area.left() + area.width() + 15),
                       std::max(viewport.height(), area.top() + area.height() + 15));
}

void TPrintPreview_form::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    AlignChildren(this, rect());
    // The page follows the window's size in the zoom mode it is in.
    if (PaintArea) ApplyZoomMode();
}

// ---- Page

Tsingle_page::Tsingle_page(TPrintPreview_form* form) : parent_form(form) {}

Tsingle_page::~Tsingle_page() {
    // Views first: each paints the picture its Tag names.
    while (!FControls.empty()) {
        delete FControls.back().data();
        FControls.pop_back();
    }
    while (!FMetafiles.empty()) FMetafiles.pop_back();
    FRects.clear();
    FCanvas.reset();
    FMetaFile.reset();
}

void Tsingle_page::add_metafile(std::unique_ptr<TMetafile> metafile, const TRect& rect) {
    if (!metafile) throw Exception("There is no picture to add to the page");
    FMetafiles.reserve(FMetafiles.size() + 1);
    FControls.reserve(FControls.size() + 1);
    FRects.reserve(FRects.size() + 1);

    auto view = std::make_unique<TPanelWithCanvas>();
    view->SetColor(clWindow);
    view->SetBorderWidth(0);
    view->SetBevelInner(bvNone);
    view->SetBevelOuter(bvNone);
    view->SetTag(reinterpret_cast<std::intptr_t>(metafile.get()));
    view->OnPaint = [this](void* sender) { Special_Paint_handler(sender); };
    view->OnMouseDown = [this](void* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        Special_Mouse_handler(sender, button, shift, x, y);
    };
    view->OnResize = [this](void* sender) { Special_Resize_handler(sender); };

    FMetafiles.push_back(std::move(metafile));
    FControls.emplace_back(view.release());
    FRects.push_back(rect);
}

TMetafile* Tsingle_page::GetMetaFile() {
    FMetaFile.reset();
    try {
        FMetaFile = std::make_unique<TMetafile>(PrinterMetrics.PageWidth, PrinterMetrics.PageHeight);
        FCanvas = std::make_unique<TMetafileCanvas>(*FMetaFile);
        for (std::size_t i = 0; i < FMetafiles.size(); ++i) FCanvas->StretchDraw(FRects[i], *FMetafiles[i]);
        FCanvas->End();
        FCanvas.reset();
    } catch (const std::bad_alloc&) {
        // A half-recorded page is no picture: nothing of it is kept.
        if (FCanvas) FCanvas->Drop();
        FCanvas.reset();
        FMetaFile.reset();
        throw EOutOfResources("Not enough memory to compose the page");
    } catch (...) {
        if (FCanvas) FCanvas->Drop();
        FCanvas.reset();
        FMetaFile.reset();
        throw;
    }
    return FMetaFile.get();
}

void Tsingle_page::Draw(TCanvas& canvas, const TRect& sheet) const {
    QPainter* painter = canvas.Painter();
    if (!painter || FMetafiles.empty() || PrinterMetrics.PageWidth <= 0 || PrinterMetrics.PageHeight <= 0) return;
    // The sheet's printer pixels onto the target rectangle, as stretching
    // the composed sheet there maps them.
    painter->save();
    painter->translate(sheet.Left, sheet.Top);
    painter->scale(double(sheet.Width()) / PrinterMetrics.PageWidth, double(sheet.Height()) / PrinterMetrics.PageHeight);
    try {
        for (std::size_t i = 0; i < FMetafiles.size(); ++i) canvas.StretchDraw(FRects[i], *FMetafiles[i]);
    } catch (...) {
        painter->restore();
        throw;
    }
    painter->restore();
}

int Tsingle_page::IndexOfView(const void* view) const {
    for (std::size_t i = 0; i < FControls.size(); ++i)
        if (static_cast<const void*>(FControls[i].data()) == view) return int(i);
    return -1;
}

void Tsingle_page::Special_Paint_handler(void* Sender) {
    TPanelWithCanvas* view = ViewOf(Sender);
    const auto* metafile = reinterpret_cast<const TMetafile*>(view->Tag());
    if (!metafile) return;
    view->Canvas().StretchDraw(Rect(0, 0, view->width(), view->height()), *metafile);
}

void Tsingle_page::Special_Mouse_handler(void* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (!parent_form || !parent_form->StretchHandle1) return;
    parent_form->StretchHandle1->Detach();
    parent_form->StretchHandle1->Attach(ViewOf(Sender));
}

void Tsingle_page::Special_Resize_handler(void* Sender) {
    const int i = IndexOfView(Sender);
    if (i < 0 || !parent_form || !parent_form->PaintArea) return;
    // Before the page area has a size (or the sheet one) there is no zoom
    // factor to undo: the rectangle is left as it is.
    const int areaWidth = parent_form->PaintArea->width();
    if (areaWidth <= 0 || PrinterMetrics.PageWidth <= 0) return;
    const double scale = double(areaWidth) / PrinterMetrics.PageWidth;
    const TPanelWithCanvas* view = ViewOf(Sender);
    TRect r;
    r.Left = Round(view->x() / scale);
    r.Right = Offset(r.Left, Round(view->width() / scale));
    r.Top = Round(view->y() / scale);
    r.Bottom = Offset(r.Top, Round(view->height() / scale));
    FRects[std::size_t(i)] = r;
}

// ---- Print buffer

TPrintout::TPrintout() : Title(QString::fromUtf8(kPrintJobTitle)) {
    ShownPage = -1;
    Clear();
}

TPrintPreview_form& TPrintout::Form() {
    if (!PreviewForm) {
        // Made when first needed: building the window costs start-up time
        // that a program which never previews should not pay.
        auto form = std::make_unique<TPrintPreview_form>();
        form->Printout = this;
        form->CurrentPage = 1;
        PreviewForm = std::move(form);
        for (const auto& page : Pages) page->parent_form = PreviewForm.get();
        ShownPage = -1;
        // The zoom for the metrics in place.
        PreviewForm->ApplyZoomMode();
        PreviewForm->BufferChanged();
    }
    return *PreviewForm;
}

void TPrintout::NotifyForm() {
    if (PreviewForm) PreviewForm->BufferChanged();
}

TPrintout::~TPrintout() {
    DetachHandle();
    while (!Pages.empty()) Pages.pop_back();
    try {
        if (Printer().Printing()) Printer().Abort();
    } catch (...) {
        // Nothing can be reported while the buffer goes away.
    }
}

void TPrintout::DetachHandle() {
    if (PreviewForm && PreviewForm->StretchHandle1) PreviewForm->StretchHandle1->Detach();
}

std::int32_t TPrintout::NewPage() {
    if (PageCount() >= kMaxPages)
        throw EListError(QStringLiteral("A buffer holds at most %1 pages").arg(kMaxPages).toStdString());
    Pages.push_back(std::make_unique<Tsingle_page>(PreviewForm.get()));
    LastPage = PageCount();
    NotifyForm();
    return LastPage;
}

void TPrintout::AddMetafile(std::int32_t page, std::unique_ptr<TMetafile> metafile, double x, double y) {
    if (!metafile) throw Exception("There is no picture to add to the page");
    if (page > kMaxPages)
        throw EListError(QStringLiteral("A buffer holds at most %1 pages").arg(kMaxPages).toStdString());

    // The rectangle first: a position that cannot be placed creates no pages.
    const TPrinterMetrics& m = PrinterMetrics;
    TRect r;
    r.Left = Round(m.DpiX * x);
    r.Top = Round(m.DpiY * y);
    r.Right = Offset(r.Left, Round(Divide(metafile->Width(), m.ScreenDpiX) * m.DpiX));
    r.Bottom = Offset(r.Top, Round(Divide(metafile->Height(), m.ScreenDpiY) * m.DpiY));

    // A failure leaves the buffer as it was: the pages made for the picture
    // go again (the picture itself is released by its owner, the argument).
    const std::int32_t pagesBefore = PageCount();
    try {
        if (page == -1) {
            page = LastPage;
        } else {
            while (PageCount() < page) NewPage();
        }
        if (LastPage > 0) {
            if (page < 1 || page > PageCount()) RaiseListError(page - 1LL);
            Pages[std::size_t(page - 1)]->add_metafile(std::move(metafile), r);
        }
    } catch (...) {
        while (PageCount() > pagesBefore) Pages.pop_back();
        LastPage = PageCount();
        NotifyForm();
        throw;
    }
    ShownPage = -1;
    NotifyForm();
}

void TPrintout::Clear() {
    // The handle lets go of the views before they are destroyed.
    DetachHandle();
    while (!Pages.empty()) Pages.pop_back();
    LastPage = 0;
    ShownPage = -1;
    composedPage_ = 0;
    RefreshPrinterMetrics();
    DetachHandle();
    NotifyForm();
}

TMetafile* TPrintout::PageMetafile(std::int32_t n) {
    if (n < 1 || n > PageCount()) return nullptr;
    // A composed sheet holds a copy of every picture on its page: one is kept
    // for the whole buffer, not one per page.
    if (composedPage_ >= 1 && composedPage_ <= PageCount() && composedPage_ != n)
        Pages[std::size_t(composedPage_ - 1)]->FMetaFile.reset();
    composedPage_ = n;
    return Pages[std::size_t(n - 1)]->GetMetaFile();
}

void TPrintout::RefreshPrinterMetrics() {
    TPrinter& printer = Printer();
    TPrinterMetrics m = PrinterMetrics;
    m.DpiX = printer.PixelsPerInchX();
    m.DpiY = printer.PixelsPerInchY();
    m.PageWidth = printer.PhysicalWidth();
    m.PageHeight = printer.PhysicalHeight();
    m.ScreenDpiX = ScreenPixelsPerInch();
    m.ScreenDpiY = m.ScreenDpiX;
    const TRect margins = PreviewForm ? PreviewForm->PageSetupMargins() : TRect{1000, 1000, 1000, 1000};
    m.MarginLeftIn = margins.Left * 0.001;
    m.MarginTopIn = margins.Top * 0.001;
    m.MarginLeft = Round(m.DpiX * m.MarginLeftIn);
    m.MarginTop = Round(m.DpiY * m.MarginTopIn);
    m.MarginRight = Round(margins.Right * 0.001 * m.DpiX);
    m.MarginBottom = Round(margins.Bottom * 0.001 * m.DpiY);
    PrinterMetrics = m;
    if (PreviewForm) PreviewForm->ApplyZoomMode();
}

void TPrintout::PrintAll() {
    if (Pages.empty()) return;
    PrintPages(1, PageCount());
}

void TPrintout::PrintPage(std::int32_t n) {
    if (Pages.empty() || n < 1 || n > PageCount()) return;
    PrintPages(n, n);
}

void TPrintout::PrintPages(std::int32_t first, std::int32_t last) {
    TPrinter& printer = Printer();
    printer.SetTitle(Title);
    if (!printer.Printing()) printer.BeginDoc();

    TPanel* status = PreviewForm ? PreviewForm->Panel2 : nullptr;
    const QString saved = status ? status->Caption() : QString();
    const int jobBefore = printer.LastJobId();
    auto restore = [&] {
        if (status) status->SetCaption(saved);
    };
    // A job that fails midway is dropped, not ended: no partial file is
    // written and nothing reaches a queue.
    auto drop = [&] {
        try {
            if (printer.Printing()) printer.Abort();
        } catch (...) {
            // The first failure is the one reported.
        }
        restore();
    };
    try {
        for (std::int32_t p = first; p <= last; ++p) {
            if (status) {
                // No events are processed while the pages are sent: paint now.
                status->SetCaption(QString::asprintf("Printing page %d of %d", p, PageCount()));
                status->repaint();
            }
            if (p > first) printer.NewPage();
            // The whole sheet onto the printable area, composed on the printer
            // itself: no copy of the page's pictures is made.
            Pages[std::size_t(p - 1)]->Draw(printer.Canvas(), Rect(0, 0, printer.PageWidth(), printer.PageHeight()));
        }
    } catch (const std::bad_alloc&) {
        drop();
        throw EPrinter("The print job failed: Out of memory");
    } catch (...) {
        drop();
        throw;
    }
    try {
        if (printer.Printing() || printer.Aborted()) printer.EndDoc();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (status && printer.LastJobHeld() && printer.LastJobId() != jobBefore)
        status->SetCaption(QStringLiteral("Sent to %1; the queue is paused, the job waits").arg(printer.PrinterName()));
}

void TPrintout::ShowPreview() {
    TPrintPreview_form& form = Form();
    form.Printout = this;
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    form.exec();
}

// ---- Page view

void TPrintout::ShowPage(std::int32_t n) {
    TPrintPreview_form& form = Form();
    TPanelWithCanvas* area = form.PaintArea;
    if (n < 1 || n > PageCount()) {
        area->hide();
        ShownPage = -1;
        if (PageCount() == 0) form.Panel2->SetCaption(QStringLiteral("No pages"));
    } else {
        area->show();
        const double scale = PrinterMetrics.PageWidth > 0 ? double(area->width()) / PrinterMetrics.PageWidth : 0.0;
        Tsingle_page& page = *Pages[std::size_t(n - 1)];
        if (n != ShownPage) {
            DetachHandle();
            const auto children = area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->setParent(nullptr);
            LayoutPage(n, scale);
            for (std::size_t i = 0; i < page.FControls.size(); ++i) {
                TPanelWithCanvas* view = page.FControls[i].data();
                if (!view) continue;
                view->setParent(area);
                view->show();
                // A freshly shown page starts with its first item selected.
                if (i == 0 && form.StretchHandle1) form.StretchHandle1->Attach(view);
            }
        } else if (LastScale != scale) {
            LayoutPage(n, scale);
        }

        // The sheet with its margins as a dotted frame.
        TCanvas& c = area->Canvas();
        const int w = area->width(), h = area->height();
        c.Pen().SetColor(clBtnShadow);
        c.Pen().SetWidth(1);
        c.Pen().SetStyle(psSolid);
        c.Brush().SetColor(area->Color());
        c.Rectangle(0, 0, w, h);
        c.Brush().SetStyle(bsSolid);
        c.FillRect(Rect(1, 1, w - 2, h - 2));
        const TPrinterMetrics& m = PrinterMetrics;
        const int L = Trunc(m.MarginLeft * scale);
        const int T = Trunc(m.MarginTop * scale);
        const int R = Trunc((double(m.PageWidth) - m.MarginRight) * scale);
        const int B = Trunc((double(m.PageHeight) - m.MarginBottom) * scale);
        c.Pen().SetStyle(psDot);
        c.Rectangle(L - 1, T - 1, R, B);
        c.Pen().SetStyle(psSolid);

        form.Panel2->SetCaption(QString::asprintf("Page %d of %d", n, PageCount()));
        form.CurrentPage = n;
        ShownPage = n;
    }
    const bool back = n != 1 && PageCount() >= 1;
    const bool forward = n < PageCount();
    form.FirstBtn->setEnabled(back);
    form.PriorBtn->setEnabled(back);
    form.NextBtn->setEnabled(forward);
    form.LastBtn->setEnabled(forward);
    // What was drawn outside a paint is the area's whole picture.
    area->Validate();
}

void TPrintout::LayoutPage(std::int32_t n, double scale) {
    DetachHandle();
    if (n < 1 || n > PageCount()) RaiseListError(n - 1LL);
    Tsingle_page& page = *Pages[std::size_t(n - 1)];
    for (std::size_t i = 0; i < page.FControls.size(); ++i) {
        TPanelWithCanvas* view = page.FControls[i].data();
        if (!view) continue;
        const TRect& r = page.FRects[i];
        const int left = Round(scale * r.Left);
        const int width = Round(scale * r.Right) - left;
        const int top = Round(scale * r.Top);
        const int height = Round(scale * r.Bottom) - top;
        view->hide();
        // The rounding must not write back into the page rectangle.
        auto onResize = std::move(view->OnResize);
        view->OnResize = nullptr;
        view->SetBounds(left, top, width, height);
        view->OnResize = std::move(onResize);
        // A view out of the page area stays hidden: it has no window to be in.
        if (view->parentWidget()) view->show();
    }
    LastScale = scale;
}
