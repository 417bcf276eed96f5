// TPageSetupDialog: a non-visual component that runs the page setup dialog,
// in which the user picks the printer, the paper, the orientation and the
// margins. On OK the component keeps the margins and the paper size and makes
// the chosen printer with its settings current for all later printing.
//
// Margins and the paper size are integers in the unit of Measurements:
// thousandths of an inch (pmInches) or hundredths of a millimetre
// (pmMillimeters).
//
// The dialog window (title "Page Setup") and its controls carry object names,
// so that a program or a test can find and drive them while Execute runs
// (QApplication::activeModalWidget()):
//   pageSetupWindow      the dialog itself
//   printerCombo         printer
//   pageSizeCombo        paper size
//   portrait, landscape  orientation
//   leftMargin, rightMargin, topMargin, bottomMargin
//                        margins (QDoubleSpinBox in inches or millimetres)
//   marginWarning        why OK is disabled (margins that leave no page)
//   preview              the sample page
//   printerButton        "Printer..."; opens printerSetupWindow unless
//                        OnPrinter handles the click
//   okButton, cancelButton, helpButton
// The printer window opened by the printer button:
//   printerSetupWindow, printerNameCombo, printerStatus, printerType,
//   printerLocation, printerComment, duplexCombo, colorCombo,
//   okButton, cancelButton
#pragma once

#include <QObject>
#include <QPageSize>
#include <QPoint>
#include <QPrinter>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "Graphics.h"
#include "Printer.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QWidget;
class TCanvas;

enum TPageSetupOption : std::uint8_t {
    poDefaultMinMargins,    // the printer's minimum margins apply
    poDisableMargins,       // margin fields disabled
    poDisableOrientation,   // orientation disabled
    poDisablePagePainting,  // the dialog paints no contents into the sample page
    poDisablePaper,         // paper fields disabled
    poDisablePrinter,       // printer selection and printer button disabled
    poNoWarning,            // no warning when there is no printer
    poShowHelp,             // shows a Help button
};

// A set of TPageSetupOption: bit n holds member n.
class TPageSetupOptions {
public:
    constexpr TPageSetupOptions() = default;
    constexpr TPageSetupOptions(std::initializer_list<TPageSetupOption> members) {
        for (TPageSetupOption m : members) bits_ |= Bit(m);
    }
    static constexpr TPageSetupOptions FromValue(std::uint8_t value) {
        TPageSetupOptions s;
        s.bits_ = value;
        return s;
    }
    constexpr std::uint8_t Value() const { return bits_; }
    constexpr bool Contains(TPageSetupOption m) const { return (bits_ & Bit(m)) != 0; }
    constexpr void Include(TPageSetupOption m) { bits_ |= Bit(m); }
    constexpr void Exclude(TPageSetupOption m) { bits_ &= static_cast<std::uint8_t>(~Bit(m)); }
    constexpr bool operator==(const TPageSetupOptions&) const = default;

private:
    static constexpr std::uint8_t Bit(TPageSetupOption m) { return static_cast<std::uint8_t>(1u << m); }
    std::uint8_t bits_ = 0;
};

enum TPSMeasurements : std::uint8_t { pmMillimeters, pmInches };

// The parts of the sample page, in the order the dialog paints them.
enum TPSPaintWhat : std::uint8_t {
    pwFullPage,        // the whole sample page
    pwMinimumMargins,  // inside the printer's minimum margins
    pwMargins,         // inside the margins
    pwSampleText,      // where the placeholder text goes
    pwEnvelopeStamp,   // envelopes only
    pwReturnAddress,   // envelopes only
};

// Values describing the sample page, passed to OnInitPaintPage.
enum TPSPaperType : std::uint8_t { ptPaper, ptEnvelope };
enum TPSPaperOrientation : std::uint8_t { ppoPortrait, ppoLandscape };
// A system print queue, or the printer that writes PDF files.
enum TPSPrinterType : std::uint8_t { prtSystemPrinter, prtFilePrinter };

// Flags of the dialog record.
enum : std::uint32_t {
    psdMinMargins = 0x1,  // never set: the printer's minimum margins apply
    psdMargins = 0x2,     // starting margins supplied (always)
    psdInThousandthsOfInches = 0x4,
    psdInHundredthsOfMillimeters = 0x8,
    psdDisableMargins = 0x10,
    psdDisablePrinter = 0x20,
    psdNoWarning = 0x80,
    psdDisableOrientation = 0x100,
    psdDisablePaper = 0x200,
    psdShowHelp = 0x800,
    psdEnablePageSetupHook = 0x2000,
    psdEnablePagePaintHook = 0x40000,
    psdDisablePagePainting = 0x80000,
};

// The settings a printer keeps for a document: paper, orientation and the like.
struct TPrinterSettings {
    QPageSize PageSize;
    TPrinterOrientation Orientation = poPortrait;
    QPrinter::DuplexMode Duplex = QPrinter::DuplexNone;
    QPrinter::ColorMode ColorMode = QPrinter::Color;
    bool operator==(const TPrinterSettings&) const = default;
};

// The dialog's data record while it runs: what it was started with and, as
// the user edits, what it would return.
struct TPSDlgData {
    std::uint32_t Flags = 0;
    QPoint PaperSize;  // x = width, y = height, orientation applied
    TRect MinMargins;
    TRect Margins;
    TPSMeasurements Measurements = pmInches;
    // The printer, by its name in Printer().Printers(); empty when there is none.
    QString Device;
    TPrinterSettings Settings;
};
using PPSDlgData = TPSDlgData*;

using TPSPrinterEvent = std::function<void(void* sender, QWidget* wnd)>;
using TPSInitPaintPageEvent =
    std::function<bool(void* sender, std::int16_t paperSize, TPSPaperType paperType,
                       TPSPaperOrientation paperOrientation, TPSPrinterType printerType, PPSDlgData pSetupData)>;
using TPSPaintPageEvent =
    std::function<bool(void* sender, TPSPaintWhat paintWhat, TCanvas* canvas, const TRect& rect)>;

// Length conversions between millimetres and a measurement unit; the integer
// side rounds to nearest, halves to even; EInvalidOp for values that have no
// 32-bit integer.
std::int32_t MillimetersToPageUnits(double millimeters, TPSMeasurements unit);
double PageUnitsToMillimeters(std::int32_t value, TPSMeasurements unit);

class TPageSetupDialog : public QObject {
    Q_OBJECT
public:
    // The dialog window's parent is the owner's window when the owner is (or
    // belongs to) a widget, else the application's active window.
    explicit TPageSetupDialog(QObject* owner = nullptr);
    ~TPageSetupDialog() override;

    // ---- Published
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool v) { ctl3D_ = v; }
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int v) { helpContext_ = v; }
    TPageSetupOptions Options() const { return options_; }
    void SetOptions(TPageSetupOptions v) { options_ = v; }
    TPSMeasurements Measurements() const { return measurements_; }
    // Values other than pmMillimeters and pmInches are ignored.
    void SetMeasurements(TPSMeasurements v) {
        if (v == pmMillimeters || v == pmInches) measurements_ = v;
    }

    // Replaces the printer button's own action; wnd is the dialog window.
    TPSPrinterEvent OnPrinter;
    // Before the sample page is painted; true = the dialog paints no sample.
    // Called only when OnPaintPage is set as well.
    TPSInitPaintPageEvent OnInitPaintPage;
    // For each part of the sample page; true = the dialog does not draw that
    // part itself. Called only when OnInitPaintPage is set as well.
    TPSPaintPageEvent OnPaintPage;

    // ---- Public state
    QPoint PaperSize;  // from the last confirmed run, in Measurements units
    TRect MinMargins;  // from the last confirmed run
    TRect Margins{1000, 1000, 1000, 1000};  // starting values; what was confirmed

    // Shows the dialog modally; true when the user confirmed it. Then the
    // chosen printer with its paper, orientation, duplex and colour settings is
    // current, and PaperSize, MinMargins and Margins hold the confirmed values.
    // Cancelled, or no printer to set up: false, and nothing changes. Without
    // poNoWarning a missing printer is reported to the application's error
    // handler.
    bool Execute();

    // Raises OnPrinter(this, wnd) if it is set; returns whether it was set.
    virtual bool DoPrinter(QWidget* wnd);

private:
    QWidget* DialogParent() const;

    bool ctl3D_ = true;
    int helpContext_ = 0;
    TPageSetupOptions options_{poDefaultMinMargins, poShowHelp};
    TPSMeasurements measurements_ = pmInches;
};

PLOTEK_PUBLIC_END
