// The page setup dialog component, driven through its window's controls by
// timers queued before the modal run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Canvas.h"
#include "Exceptions.h"
#include "PgSetup.h"
#include "Printer.h"
#include "Screen.h"
#include "testing/TestSupport.h"

namespace {

using Action = std::function<void(QDialog*)>;

// Runs action on the modal window called name as soon as it is on screen. An
// action must close the window; one that does not (a failed assertion) is
// reported and the window rejected, so that a test cannot hang.
QPointer<QTimer> WhenShown(const QString& name, Action action) {
    // The timer fires only while an event loop runs, which here is the one inside the modal call.
    // A test therefore queues it before Execute(), which returns only when the window has closed.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        // activeModalWidget() gives the modal window on top, so while a printer window stands over
        // the page setup window only the watcher asking for the printer window gets past the next
        // check. Until its own window is up, a watcher just waits for its next tick.
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!w || w->objectName() != name || !w->isVisible()) return;
        // Stopped before the action runs: the action may open a second modal window, and a timer
        // still ticking in that window's loop could start the same action again. deleteLater()
        // keeps the timer, and with it this running lambda, alive until control is back in the
        // loop that called it.
        timer->stop();
        timer->deleteLater();
        action(w);
        // A failed ASSERT_ inside the action leaves only the action, so the window may still be
        // open here. Rejecting it ends the modal run and lets the test go on to its own checks.
        if (w->isVisible()) {
            ADD_FAILURE() << "window " << name.toStdString() << " left open";
            w->reject();
        }
    });
    timer->start();
    // The QPointer turns null once the timer has deleted itself, so a caller can later delete its
    // data() whether or not the window ever appeared.
    return timer;
}

template <class T>
T* Child(QWidget* w, const char* name) {
    // findChild searches the whole tree below w, so controls inside group boxes are found as well.
    // The object name and the type must both match: a wrong T fails just as a wrong name does.
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) ADD_FAILURE() << "no control " << name;
    return c;
}

void SetMargin(QDialog* w, const char* name, double value) { Child<QDoubleSpinBox>(w, name)->setValue(value); }

// The paper is looked up by the name QPageSize gives it, so the combo must list its sizes under
// those same names. findText returns -1 for a name it does not hold. The failed ASSERT_ then
// leaves this function only, and the calling action goes on.
void SelectPaper(QDialog* w, QPageSize::PageSizeId id) {
    auto* combo = Child<QComboBox>(w, "pageSizeCombo");
    const int i = int(combo->findText(QPageSize(id).name()));
    ASSERT_GE(i, 0) << QPageSize(id).name().toStdString();
    combo->setCurrentIndex(i);
}

void Click(QDialog* w, const char* name) { Child<QPushButton>(w, name)->click(); }

// Every test starts on "Print to PDF" with A4 portrait and leaves the printer
// as it found it.
class PageSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        TPrinter& p = Printer();
        // The availability is noted before it is changed, but the printer index is read after the
        // PDF printer has been made available. savedIndex_ therefore belongs to the list with the
        // PDF entry in it, and TearDown has to restore it against that same list.
        savedPdf_ = p.PdfPrinterAvailable();
        p.SetPdfPrinterAvailable(true);
        savedIndex_ = p.PrinterIndex();
        savedSize_ = p.PageSize();
        savedOrientation_ = p.Orientation();
        savedColor_ = p.QtPrinter()->colorMode();
        savedDuplex_ = p.QtPrinter()->duplex();
        // The entry is found by name, because its index depends on how many system printers are
        // listed.
        p.SetPrinterIndex(int(p.Printers().indexOf(TPrinter::PdfPrinterName())));
        p.SetPageSize(QPageSize(QPageSize::A4));
        p.SetOrientation(poPortrait);
        p.QtPrinter()->setColorMode(QPrinter::Color);
        // The message list is shared by the tests, and several of them compare it with an exact
        // list, so leftovers from an earlier test would make them fail.
        TestMessages().clear();
    }
    void TearDown() override {
        TPrinter& p = Printer();
        // A test may have withdrawn the PDF printer. It must be back before the saved index is
        // set, since that index was taken with it in the list; the original availability therefore
        // comes last.
        p.SetPdfPrinterAvailable(true);
        p.SetPrinterIndex(savedIndex_);
        p.SetPageSize(savedSize_);
        p.SetOrientation(savedOrientation_);
        p.QtPrinter()->setColorMode(savedColor_);
        p.QtPrinter()->setDuplex(savedDuplex_);
        p.SetPdfPrinterAvailable(savedPdf_);
    }

private:
    bool savedPdf_ = true;
    int savedIndex_ = 0;
    QPageSize savedSize_;
    TPrinterOrientation savedOrientation_ = poPortrait;
    QPrinter::ColorMode savedColor_ = QPrinter::Color;
    QPrinter::DuplexMode savedDuplex_ = QPrinter::DuplexNone;
};

TEST_F(PageSetupTest, CreateGivesStoredDefaults) {
    TPageSetupDialog d;
    // The stored number is pinned beside the named options, so a change in how options map to
    // numbers fails here even when Contains() still answers correctly.
    EXPECT_EQ(d.Options().Value(), 129);
    EXPECT_TRUE(d.Options().Contains(poDefaultMinMargins));
    EXPECT_TRUE(d.Options().Contains(poShowHelp));
    EXPECT_FALSE(d.Options().Contains(poDisableMargins));
    EXPECT_EQ(d.Measurements(), pmInches);
    EXPECT_TRUE(d.Ctl3D());
    EXPECT_EQ(d.HelpContext(), 0);
    EXPECT_EQ(d.Margins, (TRect{1000, 1000, 1000, 1000}));
    EXPECT_EQ(d.MinMargins, (TRect{0, 0, 0, 0}));
    EXPECT_EQ(d.PaperSize, QPoint(0, 0));
    // A handler that was never set is an empty function, which tests as false.
    EXPECT_FALSE(d.OnPrinter);
    EXPECT_FALSE(d.OnInitPaintPage);
    EXPECT_FALSE(d.OnPaintPage);
    // 7 is not one of the units. The setter ignores it and the dialog keeps inches.
    d.SetMeasurements(TPSMeasurements(7));
    EXPECT_EQ(d.Measurements(), pmInches);
    EXPECT_FALSE(d.DoPrinter(nullptr));  // no handler: not handled
}

TEST(PageSetupUnits, Conversions) {
    // Inches are counted in thousandths and millimetres in hundredths. 210 mm is 210 / 25.4 * 1000
    // = 8267.7, so 8268, while in the metric unit it is 210 * 100 = 21000. Ties go to the even
    // neighbour: 2.5 gives 2 and 12.5 gives 12, where rounding half up would give 3 and 13.
    struct Row {
        const char* name;
        double mm;
        TPSMeasurements unit;
        int expected;
    } rows[] = {
        {"one inch", 25.4, pmInches, 1000},
        {"A4 width", 210, pmInches, 8268},
        {"A4 height", 297, pmInches, 11693},
        {"Letter width", 215.9, pmInches, 8500},
        {"half a thousandth rounds to even", 25.4 * 0.0025, pmInches, 2},
        {"A4 width in mm", 210, pmMillimeters, 21000},
        {"one inch in mm", 25.4, pmMillimeters, 2540},
        {"half a hundredth rounds to even", 0.125, pmMillimeters, 12},
        {"negative", -1.5, pmMillimeters, -150},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(MillimetersToPageUnits(r.mm, r.unit), r.expected);
    }
    EXPECT_DOUBLE_EQ(PageUnitsToMillimeters(1000, pmInches), 25.4);
    EXPECT_DOUBLE_EQ(PageUnitsToMillimeters(2540, pmMillimeters), 25.4);
    // NaN has no integer value, and 1e12 mm is 1e14 hundredths, far beyond a 32-bit int. Both must
    // raise an error rather than come back as some arbitrary number.
    EXPECT_THROW(MillimetersToPageUnits(std::numeric_limits<double>::quiet_NaN(), pmInches), EInvalidOp);
    EXPECT_THROW(MillimetersToPageUnits(1e12, pmMillimeters), EInvalidOp);
}

TEST_F(PageSetupTest, FreshDialogStartsWithOneInchMarginsAndReturnsThousandths) {
    TPageSetupDialog d;
    WhenShown("pageSetupWindow", [](QDialog* w) {
        EXPECT_EQ(w->windowTitle(), "Page Setup");
        // The stored 1000 is shown divided by 1000, so the boxes read 1.0 inch.
        for (const char* name : {"leftMargin", "rightMargin", "topMargin", "bottomMargin"})
            EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, name)->value(), 1.0) << name;
        EXPECT_EQ(Child<QComboBox>(w, "printerCombo")->currentText(), TPrinter::PdfPrinterName());
        EXPECT_EQ(Child<QComboBox>(w, "pageSizeCombo")->currentText(), QPageSize(QPageSize::A4).name());
        EXPECT_TRUE(Child<QRadioButton>(w, "portrait")->isChecked());
        // The help button is there because poShowHelp is among the default options;
        // OptionsDisableTheirControls covers the other case.
        EXPECT_FALSE(Child<QPushButton>(w, "helpButton")->isHidden());
        EXPECT_TRUE(Child<QPushButton>(w, "okButton")->isEnabled());
        // Centred across, a third of the free height above.
        const QSize screen = ScreenSize();
        // On a 1200 by 900 screen a window of 600 by 450 goes to x = 600 / 2 = 300 and y = 450 / 3
        // = 150. The max() keeps the top left corner on the screen when the window is larger than
        // the screen.
        EXPECT_EQ(w->x(), std::max(0, (screen.width() - w->width()) / 2));
        EXPECT_EQ(w->y(), std::max(0, (screen.height() - w->height()) / 3));
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.Margins, (TRect{1000, 1000, 1000, 1000}));
    // The sheet is returned in the same unit as the margins: 210 by 297 mm is 8268 by 11693
    // thousandths of an inch.
    EXPECT_EQ(d.PaperSize, QPoint(8268, 11693));
    EXPECT_EQ(d.MinMargins, (TRect{0, 0, 0, 0}));  // the PDF printer prints to the edge
    EXPECT_EQ(Printer().PageSize().id(), QPageSize::A4);
    EXPECT_EQ(Printer().Orientation(), poPortrait);
}

// The same edits, confirmed or cancelled.
void EditLandscapeLetter(QDialog* w) {
    // Shared by the OK and the Cancel test, so the two differ only in the button pressed. The
    // right margin is left alone on purpose: the OK test can then see that an untouched side keeps
    // its starting value.
    Child<QRadioButton>(w, "landscape")->click();
    SelectPaper(w, QPageSize::Letter);
    SetMargin(w, "leftMargin", 1.25);
    SetMargin(w, "topMargin", 0.5);
    SetMargin(w, "bottomMargin", 0.001);
}

TEST_F(PageSetupTest, OkAppliesOrientationPaperAndMargins) {
    TPageSetupDialog d;
    // Four different values, so that a side swapped on the way into the boxes or back out cannot
    // go unnoticed.
    d.Margins = TRect{500, 600, 700, 800};
    WhenShown("pageSetupWindow", [](QDialog* w) {
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, "leftMargin")->value(), 0.5);
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, "bottomMargin")->value(), 0.8);
        EditLandscapeLetter(w);
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    // The order is left, top, right, bottom: 1.25 in gives 1250, 0.5 gives 500, the right side
    // keeps its 700, and 0.001 in gives 1, the smallest step of the unit.
    EXPECT_EQ(d.Margins, (TRect{1250, 500, 700, 1}));
    EXPECT_EQ(d.PaperSize, QPoint(11000, 8500));  // the sheet turned
    EXPECT_EQ(Printer().Orientation(), poLandscape);
    // Turning the sheet does not change the paper: the printer keeps Letter as its size and holds
    // the orientation apart from it. Only the returned PaperSize has its sides exchanged.
    EXPECT_EQ(Printer().PageSize().id(), QPageSize::Letter);
    EXPECT_EQ(Printer().PrinterName(), TPrinter::PdfPrinterName());
}

TEST_F(PageSetupTest, CancelChangesNothing) {
    TPageSetupDialog d;
    // Values the dialog could not work out from an A4 sheet on the PDF printer, so any write to
    // these fields during a cancelled run shows up.
    d.PaperSize = QPoint(1, 2);
    d.MinMargins = TRect{3, 4, 5, 6};
    WhenShown("pageSetupWindow", [](QDialog* w) {
        EditLandscapeLetter(w);
        Click(w, "cancelButton");
    });
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.Margins, (TRect{1000, 1000, 1000, 1000}));
    EXPECT_EQ(d.PaperSize, QPoint(1, 2));
    EXPECT_EQ(d.MinMargins, (TRect{3, 4, 5, 6}));
    EXPECT_EQ(Printer().Orientation(), poPortrait);
    EXPECT_EQ(Printer().PageSize().id(), QPageSize::A4);
    EXPECT_EQ(Printer().PrinterName(), TPrinter::PdfPrinterName());
}

TEST_F(PageSetupTest, MillimetresUseHundredths) {
    TPageSetupDialog d;
    // Changing the unit does not convert margins already stored. The number 1000 stays and is
    // simply read as hundredths of a millimetre.
    d.SetMeasurements(pmMillimeters);
    WhenShown("pageSetupWindow", [](QDialog* w) {
        // The default margins 1000 are 10 mm in this unit.
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, "rightMargin")->value(), 10.0);
        bool titled = false;
        // The box is recognised by its title, and |= lets a match in any one of the group boxes
        // count.
        for (QGroupBox* g : w->findChildren<QGroupBox*>()) titled |= g->title() == "Margins (millimeters)";
        EXPECT_TRUE(titled);
        SetMargin(w, "leftMargin", 25.4);
        SetMargin(w, "topMargin", 12.34);
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.Margins, (TRect{2540, 1234, 1000, 1000}));
    EXPECT_EQ(d.PaperSize, QPoint(21000, 29700));

    // A watcher serves one window only, so the second Execute() needs one of its own.
    WhenShown("pageSetupWindow", [](QDialog* w) {
        SelectPaper(w, QPageSize::Letter);
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    // Letter is 215.9 by 279.4 mm, and times 100 that gives 21590 by 27940.
    EXPECT_EQ(d.PaperSize, QPoint(21590, 27940));
    EXPECT_EQ(d.Margins, (TRect{2540, 1234, 1000, 1000}));  // confirmed values start the next run
}

TEST_F(PageSetupTest, MarginsThatLeaveNoPageDisableOk) {
    TPageSetupDialog d;
    WhenShown("pageSetupWindow", [](QDialog* w) {
        auto* ok = Child<QPushButton>(w, "okButton");
        auto* warning = Child<QLabel>(w, "marginWarning");
        // The left and right margins must leave some width. 5 + 3.268 is exactly the 8.268 in of
        // A4, which counts as nothing left; one step less, 3.267, leaves 0.001 in and is enough to
        // enable OK again.
        SetMargin(w, "leftMargin", 5);
        SetMargin(w, "rightMargin", 3.268);  // 8.268 in: nothing left of A4's width
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(warning->text().isEmpty());
        SetMargin(w, "rightMargin", 3.267);
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_TRUE(warning->text().isEmpty());
        // A margin cannot be larger than the sheet.
        SetMargin(w, "topMargin", 50);
        // The box limits the value to the sheet's height, 297 mm or 11.693 in. Together with the
        // bottom margin of 1 in that leaves no page, so OK is off again.
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, "topMargin")->value(), 11.693);
        EXPECT_FALSE(ok->isEnabled());
        // Not even a direct accept confirms them.
        w->accept();
        // accept() goes round the disabled button, so the margins have to be checked on that path
        // too. The window staying open is the sign that they were refused.
        EXPECT_TRUE(w->isVisible());
        // Text still being typed counts when the dialog is confirmed.
        auto* top = Child<QDoubleSpinBox>(w, "topMargin");
        // The text goes into the spin box's inner line edit, with no Enter and no change of focus
        // to finish the entry. accept() must read it first: with 2.5 on top and 1 at the bottom
        // the page fits, while the earlier 11.693 would be refused again.
        auto* edit = top->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        edit->insert(QStringLiteral("2.5"));
        w->accept();
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.Margins, (TRect{5000, 2500, 3267, 1000}));
}

TEST_F(PageSetupTest, StartingMarginsAreKeptWithinTheSheet) {
    TPageSetupDialog d;
    // A negative margin is raised to 0 and a huge one lowered to the sheet's height. The bottom
    // margin then fills all of A4's 11.693 in, so the dialog opens with OK disabled until the
    // margin is reduced.
    d.Margins = TRect{-400, 1000, 1000, std::numeric_limits<int>::max()};
    WhenShown("pageSetupWindow", [](QDialog* w) {
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, "leftMargin")->value(), 0.0);
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(w, "bottomMargin")->value(), 11.693);
        EXPECT_FALSE(Child<QPushButton>(w, "okButton")->isEnabled());
        SetMargin(w, "bottomMargin", 2);
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.Margins, (TRect{0, 1000, 1000, 2000}));
}

TEST_F(PageSetupTest, OptionsDisableTheirControls) {
    TPageSetupDialog d;
    // SetOptions replaces the whole set. poShowHelp is not in the new one, which is why the help
    // button is hidden below.
    d.SetOptions({poDisableMargins, poDisableOrientation, poDisablePaper, poDisablePrinter});
    WhenShown("pageSetupWindow", [](QDialog* w) {
        EXPECT_FALSE(Child<QDoubleSpinBox>(w, "leftMargin")->isEnabled());
        EXPECT_FALSE(Child<QRadioButton>(w, "landscape")->isEnabled());
        EXPECT_FALSE(Child<QComboBox>(w, "pageSizeCombo")->isEnabled());
        EXPECT_FALSE(Child<QComboBox>(w, "printerCombo")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(w, "printerButton")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(w, "helpButton")->isHidden());
        Click(w, "okButton");
    });
    EXPECT_TRUE(d.Execute());
}

// ---- The sample page

struct PaintLog {
    int inits = 0;
    // -1 stands for no call yet. Some of the other starting values equal what an A4 portrait page
    // reports, so the call count and this code are what prove that the handler ran.
    std::int16_t paperCode = -1;
    TPSPaperType paperType = ptPaper;
    TPSPaperOrientation orientation = ppoPortrait;
    TPSPrinterType printerType = prtSystemPrinter;
    TRect recordMargins;
    std::uint32_t recordFlags = 0;
    // parts and rects grow together: rects[i] is the area passed along with parts[i].
    std::vector<TPSPaintWhat> parts;
    std::vector<TRect> rects;
};

// Renders the window's sample page.
QImage RenderSample(QDialog* w) {
    // render() paints the widget within the call, so the paint handlers have run by the time the
    // image is returned.
    QWidget* sample = Child<QWidget>(w, "preview");
    QImage image(sample->size(), QImage::Format_RGB32);
    // The image starts black, so any white or grey found in it later was put there by the widget.
    image.fill(Qt::black);
    sample->render(&image);
    return image;
}

bool HasColour(const QImage& image, const TRect& r, QRgb colour) {
    // Right and Bottom are exclusive, and the colour must match exactly. The rectangle has to lie
    // within the image, because each of its pixels may be read.
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            if (image.pixel(x, y) == colour) return true;
    return false;
}

// Paint events that log their calls, fill the whole page red on the canvas
// and claim the sample text when told to.
void LogPaint(TPageSetupDialog& d, PaintLog& log, bool initResult, bool claimText) {
    // The handlers keep a reference to log, so it must outlive the runs of d. Tests clear it by
    // assignment, which leaves that reference good. The result decides whether a sample is drawn
    // at all: true means none.
    d.OnInitPaintPage = [&log, initResult](void*, std::int16_t code, TPSPaperType type, TPSPaperOrientation o,
                                           TPSPrinterType printer, PPSDlgData data) {
        ++log.inits;
        log.paperCode = code;
        log.paperType = type;
        log.orientation = o;
        log.printerType = printer;
        log.recordMargins = data->Margins;
        log.recordFlags = data->Flags;
        return initResult;
    };
    d.OnPaintPage = [&log, claimText](void*, TPSPaintWhat what, TCanvas* canvas, const TRect& r) {
        log.parts.push_back(what);
        log.rects.push_back(r);
        if (what == pwFullPage) {
            canvas->Brush().SetColor(clRed);
            canvas->FillRect(r);
        }
        // True claims the part, and the dialog then leaves it alone. The other parts are left to
        // the dialog even though the page has just been filled red.
        return what == pwSampleText && claimText;
    };
}

TEST_F(PageSetupTest, PaintEventsDrawTheSamplePage) {
    TPageSetupDialog d;
    PaintLog log;
    LogPaint(d, log, false, true);
    QImage image;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        // Paints that took place while the window was coming up are thrown away, so the counts
        // below come from the one render() call.
        log = PaintLog{};
        image = RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    EXPECT_EQ(log.inits, 1);
    EXPECT_EQ(log.paperCode, 9);  // A4
    EXPECT_EQ(log.paperType, ptPaper);
    EXPECT_EQ(log.orientation, ppoPortrait);
    EXPECT_EQ(log.printerType, prtFilePrinter);
    EXPECT_EQ(log.recordMargins, (TRect{1000, 1000, 1000, 1000}));
    EXPECT_TRUE(log.recordFlags & psdEnablePagePaintHook);
    EXPECT_TRUE(log.recordFlags & psdInThousandthsOfInches);
    EXPECT_TRUE(log.recordFlags & psdMargins);
    // The order is fixed, and the rectangles read by index below rely on it: 0 is the page, 1 the
    // minimum margins, 2 the margins.
    ASSERT_EQ(log.parts, (std::vector<TPSPaintWhat>{pwFullPage, pwMinimumMargins, pwMargins, pwSampleText}));
    const TRect page = log.rects[0], margins = log.rects[2];
    EXPECT_EQ(log.rects[1], page);  // no minimum margins on the PDF printer
    EXPECT_FALSE(margins.IsEmpty());
    EXPECT_GT(margins.Left, page.Left);
    // The tolerance allows for rounding to whole pixels on a small picture of the page; the exact
    // share is 1000 / 8268, about 0.121.
    EXPECT_LT(margins.Right, page.Right);
    // One inch of A4's 8.27 in on each side.
    EXPECT_NEAR(double(margins.Left - page.Left) / page.Width(), 1000.0 / 8268, 0.02);
    // A4 stands upright.
    EXPECT_GT(page.Height(), page.Width());
    // The handler's picture shows, the claimed text area holds no placeholder,
    // and the dialog still outlines the page.
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_EQ(image.pixel(page.Left + page.Width() / 2, page.Top + page.Height() / 2), red);
    // Shrunk by one pixel on each side, so that whatever is drawn on the edge of the margin
    // rectangle is not searched.
    TRect inside{margins.Left + 1, margins.Top + 1, margins.Right - 1, margins.Bottom - 1};
    EXPECT_FALSE(HasColour(image, inside, qRgb(0x80, 0x80, 0x80)));
    // The handler has painted this edge pixel red, so black here means that the dialog draws its
    // outline after the handler has returned.
    EXPECT_EQ(image.pixel(page.Left, page.Top + page.Height() / 2), qRgb(0, 0, 0));
}

TEST_F(PageSetupTest, UnclaimedPartsAreDrawnByTheDialog) {
    TPageSetupDialog d;
    PaintLog log;
    LogPaint(d, log, false, false);
    QImage image;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        log = PaintLog{};
        image = RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    // Checked with ASSERT_ because rects[2] is read next and must exist.
    ASSERT_EQ(log.rects.size(), 4u);
    const TRect m = log.rects[2];
    const TRect inside{m.Left + 1, m.Top + 1, m.Right - 1, m.Bottom - 1};
    EXPECT_TRUE(HasColour(image, inside, qRgb(0x80, 0x80, 0x80)));

    // poDisablePagePainting: the events still run, the dialog adds nothing.
    TPageSetupOptions options = d.Options();
    options.Include(poDisablePagePainting);
    d.SetOptions(options);
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        log = PaintLog{};
        image = RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    EXPECT_EQ(log.parts.size(), 4u);
    EXPECT_TRUE(log.recordFlags & psdDisablePagePainting);
    // The rectangle from the first run still fits, as paper and margins are the same in both runs.
    EXPECT_FALSE(HasColour(image, inside, qRgb(0x80, 0x80, 0x80)));
}

TEST_F(PageSetupTest, InitPaintPageTrueMeansNoSample) {
    TPageSetupDialog d;
    PaintLog log;
    LogPaint(d, log, true, false);
    QImage image;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        log = PaintLog{};
        image = RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    // The first handler is asked once. Its true result stops the sequence before any part is
    // offered, and no white sheet is drawn in its place.
    EXPECT_EQ(log.inits, 1);
    EXPECT_TRUE(log.parts.empty());
    EXPECT_FALSE(HasColour(image, TRect{0, 0, image.width(), image.height()}, qRgb(255, 255, 255)));
}

TEST_F(PageSetupTest, OnlyOnePaintEventInstallsNoPaintHook) {
    TPageSetupDialog d;
    int calls = 0;
    // The hook needs both handlers. With just this one set it is not called, although it would
    // claim whatever part it was offered; the second half of the test does the same with the other
    // handler alone.
    d.OnPaintPage = [&](void*, TPSPaintWhat, TCanvas*, const TRect&) { return ++calls, true; };
    QImage image;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        image = RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    EXPECT_EQ(calls, 0);
    // The dialog drew the sample by itself: a white sheet with placeholder text.
    const TRect all{0, 0, image.width(), image.height()};
    EXPECT_TRUE(HasColour(image, all, qRgb(255, 255, 255)));
    EXPECT_TRUE(HasColour(image, all, qRgb(0x80, 0x80, 0x80)));

    d.OnPaintPage = nullptr;
    int inits = 0;
    d.OnInitPaintPage = [&](void*, std::int16_t, TPSPaperType, TPSPaperOrientation, TPSPrinterType, PPSDlgData) {
        return ++inits, true;
    };
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    EXPECT_EQ(inits, 0);
}

TEST_F(PageSetupTest, EnvelopeSampleHasStampAndReturnAddress) {
    // The paper and orientation are taken from the printer when the dialog runs, so they are set
    // there first. An envelope adds two parts, stamp and return address, after the usual four.
    Printer().SetPageSize(QPageSize(QPageSize::DLE));
    Printer().SetOrientation(poLandscape);
    TPageSetupDialog d;
    PaintLog log;
    LogPaint(d, log, false, false);
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        log = PaintLog{};
        RenderSample(w);
        Click(w, "cancelButton");
    });
    d.Execute();
    EXPECT_EQ(log.paperCode, 27);  // DL envelope
    EXPECT_EQ(log.paperType, ptEnvelope);
    EXPECT_EQ(log.orientation, ppoLandscape);
    EXPECT_EQ(log.parts, (std::vector<TPSPaintWhat>{pwFullPage, pwMinimumMargins, pwMargins, pwSampleText,
                                                    pwEnvelopeStamp, pwReturnAddress}));
    ASSERT_EQ(log.rects.size(), 6u);
    EXPECT_GT(log.rects[0].Width(), log.rects[0].Height());
}

TEST_F(PageSetupTest, PaintPageErrorIsReportedAndCanvasReleased) {
    TPageSetupDialog d;
    d.OnInitPaintPage = [](void*, std::int16_t, TPSPaperType, TPSPaperOrientation, TPSPrinterType, PPSDlgData) {
        return false;
    };
    d.OnPaintPage = [](void*, TPSPaintWhat what, TCanvas* canvas, const TRect& r) -> bool {
        // The handler leaves a one-pixel clip behind and then throws at the third part, so the
        // dialog has to clean up a canvas in a changed state. The exception must be caught within
        // the dialog, since Qt does not support exceptions passing through its event delivery.
        canvas->SetClipRect(TRect{r.Left, r.Top, r.Left + 1, r.Top + 1});
        if (what == pwMargins) throw Exception("sample failed");
        return false;
    };
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        // repaint() paints at once rather than waiting for the event loop, so the failure has
        // happened before the window is cancelled.
        w->repaint();
        QApplication::processEvents();
        Click(w, "cancelButton");
    });
    d.Execute();
    // contains() and not an exact list, because the sample may be painted more than once and each
    // paint can report the error again.
    EXPECT_TRUE(TestMessages().contains("sample failed")) << TestMessages().join("|").toStdString();
}

// ---- The printer button

TEST_F(PageSetupTest, OnPrinterReplacesThePrinterButtonAction) {
    TPageSetupDialog d;
    QWidget* seen = nullptr;
    int calls = 0;
    d.OnPrinter = [&](void* sender, QWidget* wnd) {
        EXPECT_EQ(sender, &d);
        seen = wnd;
        ++calls;
    };
    bool printerWindowOpened = false;
    QWidget* dialog = nullptr;
    QPointer<QTimer> watcher;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        dialog = w;
        // Queued before the click, because a click that opened the printer window would not return
        // until that window closed.
        watcher = WhenShown("printerSetupWindow", [&](QDialog* p) {
            printerWindowOpened = true;
            p->reject();
        });
        Click(w, "printerButton");
        Click(w, "okButton");
    });
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, dialog);
    EXPECT_FALSE(printerWindowOpened);
    // Called after the counts have been checked, since it runs the handler once more. A handler
    // that is set makes the result true.
    EXPECT_TRUE(d.DoPrinter(nullptr));
    // The action of this watcher refers to locals of the test, so it must not go on ticking after
    // the test has returned.
    delete watcher.data();  // it never found its window
}

TEST_F(PageSetupTest, OnPrinterErrorIsReportedAndTheDialogOpensItsOwnSetup) {
    TPageSetupDialog d;
    d.OnPrinter = [](void*, QWidget*) { throw EPrinter("printer handler failed"); };
    bool printerWindowOpened = false;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        WhenShown("printerSetupWindow", [&](QDialog* p) {
            printerWindowOpened = true;
            // Closing the printer window lets the click on the printer button return, and the
            // outer action then goes on to press OK.
            Click(p, "cancelButton");
        });
        Click(w, "printerButton");
        Click(w, "okButton");
    });
    EXPECT_TRUE(d.Execute());
    EXPECT_TRUE(printerWindowOpened);
    // An exact list: the error is reported once, and falling back to the dialog's own printer
    // window adds no message.
    EXPECT_EQ(TestMessages(), QStringList{"printer handler failed"});
}

TEST_F(PageSetupTest, PrinterWindowSettingsBecomeCurrentOnOk) {
    TPageSetupDialog d;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        WhenShown("printerSetupWindow", [&](QDialog* p) {
            auto* names = Child<QComboBox>(p, "printerNameCombo");
            EXPECT_EQ(names->count(), Printer().Printers().size());
            EXPECT_EQ(names->currentText(), TPrinter::PdfPrinterName());
            EXPECT_EQ(Child<QLabel>(p, "printerType")->text(), "PDF file");
            auto* color = Child<QComboBox>(p, "colorCombo");
            // The entry is found by its stored mode rather than by its text or position. SetUp
            // chose colour, so greyscale is a real change.
            color->setCurrentIndex(int(color->findData(int(QPrinter::GrayScale))));
            Click(p, "okButton");
        });
        Click(w, "printerButton");
        EXPECT_EQ(Child<QComboBox>(w, "printerCombo")->currentText(), TPrinter::PdfPrinterName());
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(Printer().QtPrinter()->colorMode(), QPrinter::GrayScale);

    // Cancelling the page setup drops what the printer window chose.
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        WhenShown("printerSetupWindow", [&](QDialog* p) {
            auto* color = Child<QComboBox>(p, "colorCombo");
            // The printer window itself is confirmed here, and only the page setup is cancelled.
            // What the inner window chose must wait for the outer OK, so the greyscale of the
            // first run remains.
            color->setCurrentIndex(int(color->findData(int(QPrinter::Color))));
            Click(p, "okButton");
        });
        Click(w, "printerButton");
        Click(w, "cancelButton");
    });
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(Printer().QtPrinter()->colorMode(), QPrinter::GrayScale);
}

TEST_F(PageSetupTest, AnotherPrinterBecomesCurrent) {
    const QStringList printers = Printer().Printers();
    if (printers.size() < 2) GTEST_SKIP() << "needs a system printer besides Print to PDF";
    // The first name is taken as the other printer, so the test relies on Print to PDF not heading
    // the list.
    const QString other = printers.front();
    TPageSetupDialog d;
    WhenShown("pageSetupWindow", [&](QDialog* w) {
        auto* combo = Child<QComboBox>(w, "printerCombo");
        combo->setCurrentIndex(int(combo->findText(other)));
        Child<QRadioButton>(w, "landscape")->click();
        Click(w, "okButton");
    });
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(Printer().PrinterName(), other);
    EXPECT_EQ(Printer().Orientation(), poLandscape);
}

TEST_F(PageSetupTest, NoPrinterIsAWarningUnlessSuppressed) {
    if (Printer().Printers().size() > 1) GTEST_SKIP() << "system printers are installed";
    // With no system printer installed, this leaves the list empty. Execute() then returns false
    // without opening a window, so no watcher is needed.
    Printer().SetPdfPrinterAvailable(false);
    TPageSetupDialog d;
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(TestMessages(), QStringList{"There is no default printer currently selected"});
    TestMessages().clear();
    TPageSetupOptions options = d.Options();
    options.Include(poNoWarning);
    d.SetOptions(options);
    // poNoWarning silences the message only; the run still fails and the margins stay as they
    // were.
    EXPECT_FALSE(d.Execute());
    EXPECT_TRUE(TestMessages().isEmpty());
    EXPECT_EQ(d.Margins, (TRect{1000, 1000, 1000, 1000}));
}

}  // namespace
