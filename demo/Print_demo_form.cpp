#include "Print_demo_form.h"

#include <QPainter>
#include <QResizeEvent>
#include <utility>

#include "Application.h"
#include "Canvas.h"
#include "Clipboard.h"
#include "Exceptions.h"
#include "Metafile.h"
#include "Plotek.h"
#include "Print_preview.h"
#include "Printer.h"
#include "Random.h"

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent), canvas_(std::make_unique<TCanvas>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TPaintBox::~TPaintBox() = default;

void TPaintBox::paintEvent(QPaintEvent*) {
    if (image_.size() != size()) {
        // A new or resized strip starts cleared, in the parent's colour.
        QImage fresh(size(), QImage::Format_RGB32);
        fresh.fill(palette().color(QPalette::Window));
        if (!image_.isNull()) {
            QPainter p(&fresh);
            p.drawImage(0, 0, image_);
        }
        image_ = std::move(fresh);
    }
    if (OnPaint && !image_.isNull()) {
        canvas_->Begin(&image_);
        try {
            OnPaint(*this);
        } catch (...) {
            canvas_->End();
            throw;
        }
        canvas_->End();
    }
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

namespace {

TFont MakeFont(const char* name, int height, TColor color) {
    TFont f;
    f.SetName(name);
    f.SetHeight(height);
    f.SetColor(color);
    return f;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int x, int y, int w, int h) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setGeometry(x, y, w, h);
    return b;
}

TPanel* MakePanel(QWidget* parent, int x, int y, int w, int h, TAlign align) {
    auto* p = new TPanel(parent);
    p->setGeometry(x, y, w, h);
    SetAlign(p, align);
    return p;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("You know you've been working too hard when you can smell your own trousers"));
    setFont(MakeFont("MS Sans Serif", -11, clWindowText).ToQFont());
    // The window's outer size is 676 x 451 with the original's frame of 8 x 23
    // pixels; the client area is what the controls below fill exactly. The
    // frame itself belongs to the window manager here.
    move(164, 111);
    resize(668, 428);

    Panel3 = MakePanel(this, 0, 0, 668, 41, alTop);
    // The captions were laid out for buttons with narrow margins.
    Panel3->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 1px; }"));
    Button1 = MakeButton(Panel3, "Copy Graph1 to buffer", 6, 8, 121, 25);
    Button2 = MakeButton(Panel3, "Copy Graph2 to buffer", 132, 8, 121, 25);
    Button5 = MakeButton(Panel3, "Copy scribble to buffer", 258, 8, 121, 25);
    Button6 = MakeButton(Panel3, "Try me too", 384, 8, 75, 25);
    Button3 = MakeButton(Panel3, "Clear print buffer", 466, 8, 91, 25);
    Button4 = MakeButton(Panel3, "Show print preview", 560, 8, 103, 25);

    Panel2 = MakePanel(this, 0, 41, 668, 387, alClient);
    Panel2->SetBevelInner(bvLowered);
    Panel2->SetBorderWidth(2);

    GraphPanel = MakePanel(Panel2, 4, 4, 660, 73, alTop);
    GraphPanel->SetBevelOuter(bvNone);
    PaintBox1 = new TPaintBox(GraphPanel);
    PaintBox1->setGeometry(0, 0, 660, 73);
    SetAlign(PaintBox1, alClient);
    PaintBox1->OnPaint = [this](TPaintBox& sender) { PaintBox1Paint(sender); };

    Panel4 = MakePanel(Panel2, 4, 77, 660, 306, alClient);
    Panel4->SetBevelOuter(bvNone);
    Panel4->SetCaption(QStringLiteral("Panel4"));

    // Docked right in creation order of the original: the rightmost first.
    Plotek2 = new TPlotek(Panel4);
    Plotek2->SetName(QStringLiteral("Plotek2"));
    Plotek2->setGeometry(394, 0, 266, 306);
    Plotek2->SetAlign(alRight);
    Panel5 = MakePanel(Panel4, 390, 0, 4, 306, alRight);
    Panel5->SetCaption(QStringLiteral("Panel5"));
    Plotek1 = new TPlotek(Panel4);
    Plotek1->SetName(QStringLiteral("Plotek1"));
    Plotek1->setGeometry(0, 0, 390, 306);
    Plotek1->SetAlign(alClient);

    // Tab order of the layout: the buttons by their tab order, not by where
    // they were created (the graphs take no focus).
    for (auto [from, to] : {std::pair{Button1, Button2}, {Button2, Button3}, {Button3, Button4},
                            {Button4, Button5}, {Button5, Button6}})
        QWidget::setTabOrder(from, to);

    struct GraphSettings {
        TPlotek* graph;
        const char* title;  // null: keep the default
        TColor titleColor, labelColor, fontColor;
        bool legendVisible;
        int legendPos;
    };
    const GraphSettings settings[] = {
        {Plotek1, nullptr, RGB(0, 0, 128), RGB(128, 128, 0), RGB(255, 0, 0), false, 10},
        {Plotek2, "Dummy Graph", clBlack, RGB(128, 0, 128), clBlack, true, 50},
    };
    for (const GraphSettings& s : settings) {
        TPlotek& g = *s.graph;
        g.SetPlotting(false);  // one paint at the end, not one per setting
        g.SetParentFont(false);
        g.SetFont(MakeFont("Arial", -9, s.fontColor));
        if (s.title) g.Appearance().SetGraphTitle(QString::fromUtf8(s.title));
        g.Appearance().SetTitleFont(MakeFont("Arial", -9, s.titleColor));
        g.Appearance().SetLabelFont(MakeFont("Arial", -9, s.labelColor));
        g.Legend().Setvisible(s.legendVisible);
        g.Legend().Settop(s.legendPos);
        g.Legend().Setleft(s.legendPos);
        // Min, Max and StepSize switch these off, so they come last.
        g.XAxis().SetAutoSizing(true);
        g.YAxis().SetAutoSizing(true);
        g.YAxis().SetAutoStepping(true);
        g.SetPlotting(true);
    }

    using F = TForm1;
    const std::pair<QPushButton*, void (F::*)()> clicks[] = {
        {Button1, &F::Button1Click}, {Button2, &F::Button2Click}, {Button3, &F::Button3Click},
        {Button4, &F::Button4Click}, {Button5, &F::Button5Click}, {Button6, &F::Button6Click},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });

    AlignChildren(this, rect());
    try {
        FormCreate();
    } catch (const std::exception& e) {
        // A failed creation handler is reported; the window still opens.
        if (TApplication* app = Application()) app->HandleException(e);
    }
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::resizeEvent(QResizeEvent*) { AlignChildren(this, rect()); }

void TForm1::FormCreate() {
    for (TPlotek* graph : {Plotek1, Plotek2}) {
        TSeries& series = graph->Series(1);
        series.SetHoldUpdates(true);
        for (int x = 1; x <= 100; ++x) series.AddPoint(x, Random(256) - 128);
        series.SetHoldUpdates(false);
    }
    // The printer (landscape) and the print buffer with its preview are set
    // up by the first button that needs them: reading the system's printers
    // and building the preview window would otherwise delay the window.
}

void TForm1::FormDestroy() {
    Printout.reset();
    bufferReleased_ = true;
}

TPrintout& TForm1::Buffer() {
    if (!Printout) {
        if (bufferReleased_) throw EPrinter("There is no print buffer");
        // A failure here (no printer at all) is reported to the user, and
        // the next press tries again.
        Printer().SetOrientation(poLandscape);
        Printout = std::make_unique<TPrintout>();
    }
    return *Printout;
}

void TForm1::CopyGraph(TPlotek& graph, std::int32_t page, double x, double y) {
    TPrintout& buffer = Buffer();
    graph.CopyToClipboard();
    auto metafile = std::make_unique<TMetafile>(GetMetafileFromClipboard());
    buffer.AddMetafile(page, std::move(metafile), x, y);
}

void TForm1::Button1Click() { CopyGraph(*Plotek1, 1, 1.0, 3.0); }

void TForm1::Button2Click() { CopyGraph(*Plotek2, 1, 4.0, 3.0); }

void TForm1::Button3Click() { Buffer().Clear(); }

void TForm1::Button4Click() { Buffer().ShowPreview(); }

void TForm1::Button5Click() {
    TPrintout& buffer = Buffer();
    const int w = PaintBox1->width(), h = PaintBox1->height();
    auto metafile = std::make_unique<TMetafile>(w, h);
    {
        TMetafileCanvas canvas(*metafile);
        DrawScribble(canvas, w, h);
        canvas.Font().SetSize(14);
        canvas.Font().SetColor(clRed);
        canvas.TextOut(100, 20, "Any Metafile will do - not just graphs!!!");
        canvas.End();
    }
    buffer.AddMetafile(1, std::move(metafile), 1.0, 1.0);
}

void TForm1::Button6Click() {
    CopyGraph(*Plotek1, 2, 1.0, 3.0);
    CopyGraph(*Plotek2, 3, 4.0, 3.0);
}

void TForm1::PaintBox1Paint(TPaintBox& sender) { DrawScribble(sender.Canvas(), sender.width(), sender.height()); }

void TForm1::DrawScribble(TCanvas& canvas, int width, int height) {
    for (int i = 0; i < 51; ++i) {
        const int y1 = Random(height);
        const int x1 = Random(width);
        canvas.MoveTo(x1, y1);
        const int b = Random(256);
        const int g = Random(256);
        const int r = Random(256);
        canvas.Pen().SetColor(RGB(r, g, b));
        const int y2 = Random(height);
        const int x2 = Random(width);
        canvas.LineTo(x2, y2);
    }
}
