/*
 * Runs a page setup dialog in which the user picks printer, paper, orientation and margins beside
 * a live sample of the sheet. Execute fills one TPSDlgData record from the current printer and the
 * component, lets TPageSetupWindow edit it by reference, and copies it back to both only after OK.
 * Inside the window a change runs down a chain: ShowPrinter chooses the paper and calls ShowPaper,
 * which sets the margin limits and calls ReadMargins, which checks the margins and repaints the
 * sample. Signals are blocked while that chain refills a field, so it does not start itself again.
 * Lengths in the record are integers, thousandths of an inch or hundredths of a millimetre.
 */
#include "PgSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "Application.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Numeric.h"
#include "Screen.h"

namespace {

const char* const kNoPrinter = "There is no default printer currently selected";
const char* const kMarginWarning = "The margins overlap or are off the paper. Enter new margins.";

// Integer units per millimetre and per displayed unit (inch or millimetre).
double UnitsPerDisplayUnit(TPSMeasurements unit) { return unit == pmInches ? 1000.0 : 100.0; }

// The sheet in millimetres, exact for sizes defined in inches or millimetres.
QSizeF SheetMillimeters(const QPageSize& size, TPrinterOrientation orientation) {
    // Working from the defining unit avoids a detour through rounded points: Letter, 8.5 x 11
    // inches, gives 215.9 x 279.4 mm, and 279.4 x 215.9 in landscape. The rarer units are left to
    // Qt's own conversion.
    QSizeF mm;
    const QSizeF def = size.definitionSize();
    switch (size.definitionUnits()) {
    case QPageSize::Millimeter: mm = def; break;
    case QPageSize::Inch: mm = def * 25.4; break;
    case QPageSize::Point: mm = def * (25.4 / 72.0); break;
    default: mm = size.size(QPageSize::Millimeter); break;
    }
    return orientation == poLandscape ? mm.transposed() : mm;
}

bool IsEnvelope(const QPageSize& size) {
    // The range test relies on Qt numbering its Envelope sizes in one run; C5E, Comm10E and DLE
    // lie outside that run and are tested by name.
    const QPageSize::PageSizeId id = size.id();
    return id == QPageSize::C5E || id == QPageSize::Comm10E || id == QPageSize::DLE ||
           (id >= QPageSize::EnvelopeB4 && id <= QPageSize::EnvelopeYou4);
}

// The PDF device is recognised by name alone. It gets fixed status texts, the standard sizes and
// zero minimum margins instead of values reported by the system.
bool IsPdfPrinter(const QString& device) { return device == TPrinter::PdfPrinterName(); }

// Reports an exception the way the application's default handler does.
void Report(const std::exception& error) {
    // Without an application object there is no handler to show the error, so the text goes to
    // Qt's log.
    if (TApplication* app = Application()) {
        app->HandleException(error);
    } else {
        qWarning("%s", error.what());
    }
}

// The paper sizes a printer offers; "Print to PDF" takes every standard size.
std::vector<QPageSize> PaperSizesOf(const QString& device) {
    std::vector<QPageSize> sizes;
    if (!IsPdfPrinter(device)) {
        const QList<QPageSize> supported = QPrinterInfo::printerInfo(device).supportedPageSizes();
        for (const QPageSize& s : supported)
            if (s.isValid()) sizes.push_back(s);
    }
    // Also reached for a system printer that reports no valid size. The result is therefore never
    // empty, which TPageSetupWindow::ShowPrinter needs when it falls back to the first element.
    if (sizes.empty()) {
        // Custom is left out because a QPageSize built from that id alone has no dimensions and is
        // invalid.
        for (int id = 0; id <= QPageSize::LastPageSize; ++id)
            if (id != QPageSize::Custom) sizes.emplace_back(QPageSize::PageSizeId(id));
    }
    return sizes;
}

// Declared early because the sample page refers to the window and the window creates the sample
// page. For the same reason TSamplePage::paintEvent is defined after the window class.
class TPageSetupWindow;

// The sample page: a picture of the sheet with its margins, painted through
// the component's paint events when they are installed.
class TSamplePage : public QWidget {
public:
    TSamplePage(TPageSetupWindow& window, QWidget* parent) : QWidget(parent), window_(window) {
        setObjectName(QStringLiteral("preview"));
        // A square gives portrait and landscape sheets the same room, since PaintSample scales by
        // the longer side.
        setFixedSize(180, 180);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TPageSetupWindow& window_;
};

// The window the default printer button action opens: the printer, what the
// system says about it, and its two-sided and colour settings.
class TPrinterSetupWindow : public QDialog {
public:
    // The settings are copied, so cancelling leaves the caller's record untouched.
    // PrinterButtonClick reads Device and Settings only after exec has returned Accepted.
    TPrinterSetupWindow(QWidget* parent, const QString& device, const TPrinterSettings& settings)
        : QDialog(parent), settings_(settings) {
        setObjectName(QStringLiteral("printerSetupWindow"));
        setWindowTitle(QStringLiteral("Printer"));
        auto* form = new QFormLayout;
        names_ = new QComboBox(this);
        names_->setObjectName(QStringLiteral("printerNameCombo"));
        names_->addItems(Printer().Printers());
        // findText gives -1 for a device that is not in the list; the first printer is then
        // preselected.
        names_->setCurrentIndex(std::max(0, int(names_->findText(device))));
        form->addRow(QStringLiteral("&Name:"), names_);
        status_ = AddInfo(form, QStringLiteral("printerStatus"), QStringLiteral("Status:"));
        type_ = AddInfo(form, QStringLiteral("printerType"), QStringLiteral("Type:"));
        location_ = AddInfo(form, QStringLiteral("printerLocation"), QStringLiteral("Where:"));
        comment_ = AddInfo(form, QStringLiteral("printerComment"), QStringLiteral("Comment:"));
        duplex_ = new QComboBox(this);
        duplex_->setObjectName(QStringLiteral("duplexCombo"));
        form->addRow(QStringLiteral("&Two-sided:"), duplex_);
        color_ = new QComboBox(this);
        color_->setObjectName(QStringLiteral("colorCombo"));
        form->addRow(QStringLiteral("&Colour:"), color_);

        auto* buttons = new QDialogButtonBox(this);
        auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("okButton"));
        ok->setDefault(true);
        auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);

        // Called directly because the name box is not connected yet. Later calls come from the
        // connection below, one for each change of printer.
        ShowPrinter();
        connect(names_, &QComboBox::currentIndexChanged, this, [this] { ShowPrinter(); });
        // ShowPrinter blocks this signal while it refills the box, so only later choices are
        // stored. The index check keeps the setting when the box has no current item.
        connect(duplex_, &QComboBox::currentIndexChanged, this, [this] {
            if (duplex_->currentIndex() >= 0) settings_.Duplex = QPrinter::DuplexMode(duplex_->currentData().toInt());
        });
        connect(color_, &QComboBox::currentIndexChanged, this, [this] {
            if (color_->currentIndex() >= 0) settings_.ColorMode = QPrinter::ColorMode(color_->currentData().toInt());
        });
    }

    QString Device() const { return names_->currentText(); }
    const TPrinterSettings& Settings() const { return settings_; }

private:
    QLabel* AddInfo(QFormLayout* form, const QString& name, const QString& caption) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        form->addRow(caption, label);
        return label;
    }

    // Shows the chosen printer and offers the settings it supports, keeping
    // the current ones where it can.
    void ShowPrinter() {
        const QString device = Device();
        // These lists stand for the PDF device and for a name the system does not know, where
        // QPrinterInfo is null: no two-sided printing, but both colour modes.
        QList<QPrinter::DuplexMode> duplexModes{QPrinter::DuplexNone};
        QList<QPrinter::ColorMode> colorModes{QPrinter::Color, QPrinter::GrayScale};
        if (IsPdfPrinter(device)) {
            status_->setText(QStringLiteral("Ready"));
            type_->setText(QStringLiteral("PDF file"));
            location_->setText(QStringLiteral("A file named when printing starts"));
            comment_->clear();
        } else {
            const QPrinterInfo info = QPrinterInfo::printerInfo(device);
            switch (info.state()) {
            case QPrinter::Idle: status_->setText(QStringLiteral("Ready")); break;
            case QPrinter::Active: status_->setText(QStringLiteral("Printing")); break;
            case QPrinter::Aborted: status_->setText(QStringLiteral("Stopped")); break;
            case QPrinter::Error: status_->setText(QStringLiteral("Error")); break;
            }
            type_->setText(info.makeAndModel());
            location_->setText(info.location());
            comment_->setText(info.description());
            if (!info.isNull()) {
                duplexModes = info.supportedDuplexModes();
                // The box has labels for long edge, short edge and none, so an automatic mode
                // would be shown as "None". Removing it means a current setting of DuplexAuto
                // falls back to the first entry offered.
                duplexModes.removeAll(QPrinter::DuplexAuto);
                // Guarantees at least one entry, so index 0 exists for the fallback further down.
                if (!duplexModes.contains(QPrinter::DuplexNone)) duplexModes.prepend(QPrinter::DuplexNone);
                colorModes = info.supportedColorModes();
                // A printer that reports no colour modes is treated as greyscale only, which again
                // keeps index 0 valid.
                if (colorModes.isEmpty()) colorModes = {QPrinter::GrayScale};
            }
        }
        // Adding the first item to an empty box makes it current. Unblocked, that would store the
        // first mode in settings_ before findData below could look up the user's earlier choice.
        const QSignalBlocker b1(duplex_), b2(color_);
        duplex_->clear();
        for (QPrinter::DuplexMode m : duplexModes) {
            const QString text = m == QPrinter::DuplexLongSide    ? QStringLiteral("Long edge")
                                 : m == QPrinter::DuplexShortSide ? QStringLiteral("Short edge")
                                                                  : QStringLiteral("None");
            duplex_->addItem(text, int(m));
        }
        // Keeps the current mode if the new printer offers it, else takes the first. With long
        // edge set and a switch to the PDF device, findData gives -1, i becomes 0 and the setting
        // becomes DuplexNone.
        int i = duplex_->findData(int(settings_.Duplex));
        if (i < 0) i = 0;
        duplex_->setCurrentIndex(i);
        // Written back by hand, because the blocked signal cannot tell settings_ about a fallback.
        settings_.Duplex = QPrinter::DuplexMode(duplex_->itemData(i).toInt());
        // With a single entry there is nothing to choose, so the box only displays it.
        duplex_->setEnabled(duplex_->count() > 1);
        color_->clear();
        for (QPrinter::ColorMode m : colorModes)
            color_->addItem(m == QPrinter::Color ? QStringLiteral("Colour") : QStringLiteral("Greyscale"), int(m));
        // The same rule for colour: a setting of Color on a printer that offers only GrayScale
        // turns into GrayScale.
        i = color_->findData(int(settings_.ColorMode));
        if (i < 0) i = 0;
        color_->setCurrentIndex(i);
        settings_.ColorMode = QPrinter::ColorMode(color_->itemData(i).toInt());
        color_->setEnabled(color_->count() > 1);
    }

    TPrinterSettings settings_;
    QComboBox* names_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* type_ = nullptr;
    QLabel* location_ = nullptr;
    QLabel* comment_ = nullptr;
    QComboBox* duplex_ = nullptr;
    QComboBox* color_ = nullptr;
};

// The page setup window. It edits the dialog record in place; Execute copies
// the record out when the user confirms.
class TPageSetupWindow : public QDialog {
public:
    // Both references are kept, so component and data must outlive the window; Execute declares
    // data before the window for that reason. The constructor builds the widgets, fills them from
    // the record and only then connects the signals that edit it.
    TPageSetupWindow(TPageSetupDialog& component, TPSDlgData& data, QWidget* parent)
        : QDialog(parent), component_(component), data_(data) {
        setObjectName(QStringLiteral("pageSetupWindow"));
        setWindowTitle(QStringLiteral("Page Setup"));
        const bool inches = data_.Measurements == pmInches;

        auto* paperBox = new QGroupBox(QStringLiteral("Paper"), this);
        auto* paperForm = new QFormLayout(paperBox);
        pageSizes_ = new QComboBox(paperBox);
        pageSizes_->setObjectName(QStringLiteral("pageSizeCombo"));
        paperForm->addRow(QStringLiteral("Si&ze:"), pageSizes_);

        auto* orientationBox = new QGroupBox(QStringLiteral("Orientation"), this);
        auto* orientationLayout = new QVBoxLayout(orientationBox);
        portrait_ = new QRadioButton(QStringLiteral("P&ortrait"), orientationBox);
        portrait_->setObjectName(QStringLiteral("portrait"));
        landscape_ = new QRadioButton(QStringLiteral("L&andscape"), orientationBox);
        landscape_->setObjectName(QStringLiteral("landscape"));
        orientationLayout->addWidget(portrait_);
        orientationLayout->addWidget(landscape_);

        auto* marginBox = new QGroupBox(inches ? QStringLiteral("Margins (inches)") : QStringLiteral("Margins (millimeters)"), this);
        auto* marginGrid = new QGridLayout(marginBox);
        // The order left, right, top, bottom is shared by margins_ and the four-element arrays
        // below. It differs from TRect, which runs left, top, right, bottom, so conversions
        // between them have to reorder.
        const std::array<std::pair<const char*, const char*>, 4> marginNames{{
            {"leftMargin", "&Left:"}, {"rightMargin", "&Right:"}, {"topMargin", "&Top:"}, {"bottomMargin", "&Bottom:"}}};
        for (int i = 0; i < 4; ++i) {
            auto* spin = new QDoubleSpinBox(marginBox);
            spin->setObjectName(QString::fromLatin1(marginNames[i].first));
            // The decimals match the record's resolution: 0.001 inch or 0.01 mm is exactly one
            // unit, so a stored margin can be shown without loss.
            spin->setDecimals(inches ? 3 : 2);
            spin->setSingleStep(inches ? 0.1 : 1.0);
            // valueChanged then arrives when an entry is finished and not at each keystroke, so
            // half-typed numbers are not checked. The price is that accept has to call
            // interpretText itself.
            spin->setKeyboardTracking(false);
            auto* label = new QLabel(QString::fromLatin1(marginNames[i].second), marginBox);
            label->setBuddy(spin);
            // Two fields to a row, each taking a label column and a field column: i = 1 lands in
            // row 0, columns 2 and 3, and i = 2 in row 1, columns 0 and 1.
            marginGrid->addWidget(label, i / 2, (i % 2) * 2);
            marginGrid->addWidget(spin, i / 2, (i % 2) * 2 + 1);
            margins_[i] = spin;
        }
        warning_ = new QLabel(this);
        warning_->setObjectName(QStringLiteral("marginWarning"));
        warning_->setWordWrap(true);

        sample_ = new TSamplePage(*this, this);

        auto* printerLayout = new QHBoxLayout;
        printers_ = new QComboBox(this);
        printers_->setObjectName(QStringLiteral("printerCombo"));
        printers_->addItems(Printer().Printers());
        auto* printerLabel = new QLabel(QStringLiteral("&Printer:"), this);
        printerLabel->setBuddy(printers_);
        printerButton_ = new QPushButton(QStringLiteral("P&rinter..."), this);
        printerButton_->setObjectName(QStringLiteral("printerButton"));
        printerLayout->addWidget(printerLabel);
        printerLayout->addWidget(printers_, 1);
        printerLayout->addWidget(printerButton_);

        auto* buttons = new QDialogButtonBox(this);
        ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        ok_->setObjectName(QStringLiteral("okButton"));
        ok_->setDefault(true);
        auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
        help->setObjectName(QStringLiteral("helpButton"));
        help->setVisible((data_.Flags & psdShowHelp) != 0);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* top = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(paperBox);
        left->addWidget(orientationBox);
        left->addStretch(1);
        top->addLayout(left, 1);
        top->addWidget(sample_, 0, Qt::AlignTop);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addWidget(marginBox);
        layout->addWidget(warning_);
        layout->addLayout(printerLayout);
        layout->addWidget(buttons);

        // Disabling a box stops user input only. ReadMargins still reads the fields in it, and
        // ShowPaper still applies the limits of the paper to them.
        marginBox->setEnabled((data_.Flags & psdDisableMargins) == 0);
        orientationBox->setEnabled((data_.Flags & psdDisableOrientation) == 0);
        paperBox->setEnabled((data_.Flags & psdDisablePaper) == 0);
        printers_->setEnabled((data_.Flags & psdDisablePrinter) == 0);
        printerButton_->setEnabled((data_.Flags & psdDisablePrinter) == 0);

        // The starting state, then the connections that edit the record.
        (data_.Settings.Orientation == poLandscape ? landscape_ : portrait_)->setChecked(true);
        // Saved first, because ShowPrinter below ends in ReadMargins, which overwrites
        // data_.Margins with whatever the still unfilled fields hold.
        const TRect start = data_.Margins;
        ShowPrinter(data_.Device);
        const std::array<int, 4> startValues{start.Left, start.Right, start.Top, start.Bottom};
        for (int i = 0; i < 4; ++i) {
            const QSignalBlocker block(margins_[i]);
            // The limits were set by ShowPrinter just above, so a stored margin outside them is
            // pulled to the nearest limit. In inches a stored 1250 is shown as 1.250, in
            // millimetres as 12.50.
            margins_[i]->setValue(startValues[i] / UnitsPerDisplayUnit(data_.Measurements));
        }
        // The fields were filled with signals blocked, so the record, the OK button and the
        // warning are brought up to date here.
        ReadMargins();

        connect(printers_, &QComboBox::currentIndexChanged, this, [this] { ShowPrinter(printers_->currentText()); });
        connect(pageSizes_, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (i < 0 || i >= int(sizes_.size())) return;
            data_.Settings.PageSize = sizes_[i];
            ShowPaper();
        });
        // One connection covers both buttons: they exclude each other as children of one box, so
        // checking landscape unchecks portrait. Connecting both would handle each change twice.
        connect(portrait_, &QRadioButton::toggled, this, [this](bool on) {
            data_.Settings.Orientation = on ? poPortrait : poLandscape;
            ShowPaper();
        });
        for (QDoubleSpinBox* spin : margins_)
            connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { ReadMargins(); });
        connect(printerButton_, &QPushButton::clicked, this, [this] { PrinterButtonClick(); });
    }

    // Paints the sample page onto painter inside area.
    void PaintSample(QPainter& painter, const QRect& area);

    // Takes what is still being typed into a margin field; margins that leave
    // no page cannot be confirmed.
    void accept() override {
        for (QDoubleSpinBox* spin : margins_) spin->interpretText();
        ReadMargins();
        // The enabled state just set by ReadMargins serves as the validity test. If the margins do
        // not fit, the window stays open with the warning showing.
        if (ok_->isEnabled()) QDialog::accept();
    }

private:
    void ShowPrinter(const QString& device) {
        data_.Device = device;
        {
            // Without the block, selecting the entry would call ShowPrinter again from within
            // itself.
            const QSignalBlocker block(printers_);
            printers_->setCurrentIndex(int(printers_->findText(device)));
        }
        // The paper the printer offers; the current paper stays when it can.
        sizes_ = PaperSizesOf(device);
        // Compares dimensions, not names or ids, so the same sheet is found even if the new
        // printer calls it something else.
        auto same = [this](const QPageSize& s) { return s.isEquivalentTo(data_.Settings.PageSize); };
        auto it = std::find_if(sizes_.begin(), sizes_.end(), same);
        if (it == sizes_.end()) {
            // The PDF device can take a size that is on no list, so the current one is added
            // instead of replaced. The iterator is then taken afresh, since push_back may have
            // moved the elements.
            if (data_.Settings.PageSize.isValid() && IsPdfPrinter(device)) {
                sizes_.push_back(data_.Settings.PageSize);
                it = sizes_.end() - 1;
            } else {
                const QPageSize fallback = QPrinterInfo::printerInfo(device).defaultPageSize();
                // The printer's default paper comes next, then the first size listed. The record
                // is changed as well, so that it agrees with the box.
                it = std::find_if(sizes_.begin(), sizes_.end(),
                                  [&](const QPageSize& s) { return s.isEquivalentTo(fallback); });
                if (it == sizes_.end()) it = sizes_.begin();
                data_.Settings.PageSize = *it;
            }
        }
        {
            // Adding the first item would otherwise select it and overwrite the page size in the
            // record with sizes_[0].
            const QSignalBlocker block(pageSizes_);
            pageSizes_->clear();
            for (const QPageSize& s : sizes_) pageSizes_->addItem(s.name());
            pageSizes_->setCurrentIndex(int(it - sizes_.begin()));
        }
        ShowPaper();
    }

    // The paper size and minimum margins of the chosen paper, and the margin
    // fields' limits for them.
    void ShowPaper() {
        const TPSMeasurements unit = data_.Measurements;
        const QSizeF mm = SheetMillimeters(data_.Settings.PageSize, data_.Settings.Orientation);
        // A4 portrait in millimetres gives 21000 x 29700, Letter in inches 8500 x 11000.
        data_.PaperSize = QPoint(MillimetersToPageUnits(mm.width(), unit), MillimetersToPageUnits(mm.height(), unit));

        // Stays zero for the PDF device, which then allows margins down to the edge of the sheet.
        QMarginsF minimum;
        if (!IsPdfPrinter(data_.Device)) {
            // Printer, orientation and size must all be in place before the layout is read,
            // because the minimum margins depend on the combination.
            if (scratch_.printerName() != data_.Device) scratch_.setPrinterName(data_.Device);
            scratch_.setPageOrientation(data_.Settings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                                  : QPageLayout::Portrait);
            scratch_.setPageSize(data_.Settings.PageSize);
            QPageLayout layout = scratch_.pageLayout();
            // pageLayout returned a copy, so changing its units leaves scratch_ as it is.
            layout.setUnits(QPageLayout::Millimeter);
            minimum = layout.minimumMargins();
        }
        data_.MinMargins = TRect{MillimetersToPageUnits(minimum.left(), unit), MillimetersToPageUnits(minimum.top(), unit),
                                 MillimetersToPageUnits(minimum.right(), unit),
                                 MillimetersToPageUnits(minimum.bottom(), unit)};
        const double per = UnitsPerDisplayUnit(unit);
        const std::array<int, 4> mins{data_.MinMargins.Left, data_.MinMargins.Right, data_.MinMargins.Top,
                                      data_.MinMargins.Bottom};
        // Left and right are limited by the paper's width, top and bottom by its height. One field
        // alone may span the whole sheet; ReadMargins checks the pairs.
        const std::array<int, 4> maxs{data_.PaperSize.x(), data_.PaperSize.x(), data_.PaperSize.y(), data_.PaperSize.y()};
        for (int i = 0; i < 4; ++i) {
            const QSignalBlocker block(margins_[i]);
            // A narrower range can move the value. A left margin of 250.00 mm is allowed on A4
            // landscape (297.00) but drops to 210.00 after a switch to portrait. The signal is
            // blocked, so ReadMargins below picks up the new value. The inner max keeps the upper
            // limit from falling below the lower one.
            margins_[i]->setRange(mins[i] / per, std::max(mins[i], maxs[i]) / per);
        }
        ReadMargins();
    }

    void ReadMargins() {
        const double per = UnitsPerDisplayUnit(data_.Measurements);
        // The product needs rounding: 0.29 * 100 is 28.999999999999996 in floating point, and a
        // plain conversion to int would lose a unit.
        auto units = [per](const QDoubleSpinBox* spin) { return Round(spin->value() * per); };
        data_.Margins = TRect{units(margins_[0]), units(margins_[2]), units(margins_[1]), units(margins_[3])};
        // The comparison is strict, so at least one unit of page remains: on a sheet 8500 wide,
        // 4250 + 4250 is refused and 4250 + 4249 fits. The sums are made in 64 bits so that they
        // cannot overflow.
        const bool fits = int64_t(data_.Margins.Left) + data_.Margins.Right < data_.PaperSize.x() &&
                          int64_t(data_.Margins.Top) + data_.Margins.Bottom < data_.PaperSize.y();
        ok_->setEnabled(fits);
        warning_->setText(fits ? QString() : QString::fromLatin1(kMarginWarning));
        sample_->update();
    }

    void PrinterButtonClick() {
        bool handled = false;
        // The flag is set when any of the three handlers is installed, so it does not prove that
        // OnPrinter is. DoPrinter then returns false and the default window opens.
        if (data_.Flags & psdEnablePageSetupHook) {
            // This runs in a slot, and Qt does not support exceptions passing through its event
            // loop, so they are reported here. handled is still false afterwards, and the default
            // window opens.
            try {
                handled = component_.DoPrinter(this);
            } catch (const std::exception& error) {
                Report(error);
            } catch (...) {
                Report(Exception("Unknown exception"));
            }
        }
        if (handled) return;
        TPrinterSetupWindow setup(this, data_.Device, data_.Settings);
        if (setup.exec() != QDialog::Accepted) return;
        // Only these two fields can have changed in the copy. The device goes through ShowPrinter,
        // which also finds paper for it and renews the limits.
        data_.Settings.Duplex = setup.Settings().Duplex;
        data_.Settings.ColorMode = setup.Settings().ColorMode;
        ShowPrinter(setup.Device());
    }

    TPageSetupDialog& component_;
    TPSDlgData& data_;
    QComboBox* printers_ = nullptr;
    QComboBox* pageSizes_ = nullptr;
    QRadioButton* portrait_ = nullptr;
    QRadioButton* landscape_ = nullptr;
    std::array<QDoubleSpinBox*, 4> margins_{};  // left, right, top, bottom
    QLabel* warning_ = nullptr;
    QPushButton* printerButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    TSamplePage* sample_ = nullptr;
    // Same order as the items of pageSizes_, so an index in the box is also an index here. Change
    // both together.
    std::vector<QPageSize> sizes_;
    // Asked for the minimum margins of a system printer's paper.
    QPrinter scratch_{QPrinter::HighResolution};
};

void TSamplePage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    window_.PaintSample(painter, rect());
}

void TPageSetupWindow::PaintSample(QPainter& painter, const QRect& area) {
    const int paperW = data_.PaperSize.x();
    const int paperH = data_.PaperSize.y();
    // Guards the division by the longer side below; an empty sheet has no scale.
    if (paperW <= 0 || paperH <= 0) return;
    const bool hook = (data_.Flags & psdEnablePagePaintHook) != 0;
    // Execute sets this flag only when OnInitPaintPage and OnPaintPage are both installed, so both
    // are called below without a further test.
    if (hook) {
        const QPageSize& size = data_.Settings.PageSize;
        // The handler takes a 16-bit code; a value outside that range is passed as 0 rather than
        // cut off to some other number.
        const int code = size.windowsId();
        const bool skip = component_.OnInitPaintPage(
            &component_, std::int16_t(code >= INT16_MIN && code <= INT16_MAX ? code : 0),
            IsEnvelope(size) ? ptEnvelope : ptPaper, data_.Settings.Orientation == poLandscape ? ppoLandscape : ppoPortrait,
            IsPdfPrinter(data_.Device) ? prtFilePrinter : prtSystemPrinter, &data_);
        // A true result ends the painting before the shadow or the sheet is drawn, and OnPaintPage
        // is not called.
        if (skip) return;
    }

    // The sheet, as large as the area allows with room for its shadow.
    constexpr int kBorder = 8;
    constexpr int kShadow = 3;
    // For the 180-pixel sample this is 180 - 16 - 3 = 161. A4 portrait then has a scale of 161 /
    // 29700, which makes the sheet about 114 x 161 pixels, placed at x = 31, y = 8.
    const double room = std::min(double(area.width()), double(area.height())) - 2 * kBorder - kShadow;
    if (room < 4) return;
    const double scale = room / std::max(paperW, paperH);
    const int w = std::max(1, Round(paperW * scale));
    const int h = std::max(1, Round(paperH * scale));
    const int x = area.left() + (area.width() - kShadow - w) / 2;
    const int y = area.top() + (area.height() - kShadow - h) / 2;
    const TRect page{x, y, x + w, y + h};
    // Turns margins in record units into a rectangle on the sample sheet. Margins that cross,
    // which the fields allow while OK is disabled, give an empty rectangle and not a negative one.
    auto inset = [&](const TRect& m) {
        TRect r{page.Left + Round(m.Left * scale), page.Top + Round(m.Top * scale), page.Right - Round(m.Right * scale),
                page.Bottom - Round(m.Bottom * scale)};
        if (r.Right < r.Left) r.Right = r.Left;
        if (r.Bottom < r.Top) r.Bottom = r.Top;
        return r;
    };
    const TRect minRect = inset(data_.MinMargins);
    const TRect marginRect = inset(data_.Margins);
    const bool envelope = IsEnvelope(data_.Settings.PageSize);
    // Switches off margins, text, stamp and return address; the sheet, its shadow and its frame
    // are still drawn.
    const bool contents = (data_.Flags & psdDisablePagePainting) == 0;

    // The shadow goes first and the white sheet over it, leaving a strip of kShadow pixels at the
    // right and bottom.
    painter.fillRect(QRect(page.Left + kShadow, page.Top + kShadow, w, h), palette().color(QPalette::Dark));
    painter.fillRect(page.ToQRect(), Qt::white);

    const QColor grey(0x80, 0x80, 0x80);
    // Imitates lines of text with bars 2 pixels high, 4 apart, each fifth one cut to two thirds
    // like the end of a paragraph. It stops at count or at the last bar that fits: from Top 10 to
    // Bottom 20 there are bars at 11 and 15, while one at 19 would end at 21.
    auto bars = [&](const TRect& r, int count) {
        for (int row = 0, top = r.Top + 1; row < count && top + 2 <= r.Bottom; ++row, top += 4) {
            const int right = (row % 5 == 4) ? r.Left + r.Width() * 2 / 3 : r.Right;
            painter.fillRect(QRect(r.Left, top, right - r.Left, 2), grey);
        }
    };
    // The order of this list is both the drawing order and the order in which the handler is
    // called, so later parts lie on top of earlier ones.
    std::vector<std::pair<TPSPaintWhat, TRect>> parts{
        {pwFullPage, page}, {pwMinimumMargins, minRect}, {pwMargins, marginRect}};
    TRect stamp, address, text = marginRect;
    if (envelope) {
        // An eighth of the sheet's width but at least 4 pixels, and a quarter taller than wide: a
        // sheet 161 pixels wide gets a stamp of 20 x 25 in the top right corner of the printable
        // area.
        const int sw = std::max(4, w / 8);
        stamp = TRect{minRect.Right - sw, minRect.Top, minRect.Right, minRect.Top + sw * 5 / 4};
        address = TRect{marginRect.Left, marginRect.Top, marginRect.Left + marginRect.Width() / 3,
                        marginRect.Top + marginRect.Height() / 4};
        // An envelope's text block is placed by the sheet and not by the margins. On 161 x 114
        // pixels it starts 64 from the left and 57 from the top, and ends 20 from the right and 19
        // from the bottom.
        text = TRect{page.Left + w * 2 / 5, page.Top + h / 2, page.Right - w / 8, page.Bottom - h / 6};
    }
    parts.emplace_back(pwSampleText, text);
    if (envelope) {
        parts.emplace_back(pwEnvelopeStamp, stamp);
        parts.emplace_back(pwReturnAddress, address);
    }

    for (const auto& [what, r] : parts) {
        if (hook) {
            // The handler's pen, brush and clip stay with its own canvas.
            struct SavedState {
                QPainter& p;
                explicit SavedState(QPainter& painter) : p(painter) { p.save(); }
                ~SavedState() { p.restore(); }
            } saved(painter);
            // Declared after saved, so it is destroyed first and the painter's state is restored
            // last, also when continue or an exception leaves the block.
            TCanvas canvas;
            canvas.Begin(&painter);
            // True means the handler drew this part itself, and the default drawing is skipped for
            // this part only.
            if (component_.OnPaintPage(&component_, what, &canvas, r)) continue;
        }
        switch (what) {
        case pwFullPage:
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel pen draws a frame one pixel larger than the size given, so the size is
            // reduced by one to keep it on the sheet.
            painter.drawRect(QRect(page.Left, page.Top, w - 1, h - 1));
            break;
        case pwMinimumMargins: break;  // only a frame of reference for the others
        case pwMargins:
            if (contents && !r.IsEmpty()) {
                painter.setPen(QPen(grey, 1, Qt::DotLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
            }
            break;
        case pwSampleText:
            // The count of 1000 is far more than the sample can hold, so on paper the height
            // decides; an envelope gets at most four address lines.
            if (contents) bars(TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2}, envelope ? 4 : 1000);
            break;
        case pwEnvelopeStamp:
            if (contents && !r.IsEmpty()) {
                painter.setPen(QPen(grey, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
            }
            break;
        case pwReturnAddress:
            if (contents) bars(r, 3);
            break;
        }
    }
}

}  // namespace

std::int32_t MillimetersToPageUnits(double millimeters, TPSMeasurements unit) {
    // One inch, 25.4 mm, becomes 1000 or 2540 units.
    return unit == pmInches ? Round(millimeters / 25.4 * 1000.0) : Round(millimeters * 100.0);
}

double PageUnitsToMillimeters(std::int32_t value, TPSMeasurements unit) {
    // The inverse only up to rounding: 210 mm is stored as 8268 in inches and comes back as about
    // 210.007 mm. The factors are doubles, so there is no integer division.
    return unit == pmInches ? value * 25.4 / 1000.0 : value / 100.0;
}

TPageSetupDialog::TPageSetupDialog(QObject* owner) : QObject(owner) {}

TPageSetupDialog::~TPageSetupDialog() = default;

QWidget* TPageSetupDialog::DialogParent() const {
    // Owners that are not widgets are passed over until a widget is found, whose top-level window
    // becomes the parent. The active window is the fallback, and may be null, in which case the
    // dialog has no parent.
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
    return QApplication::activeWindow();
}

bool TPageSetupDialog::DoPrinter(QWidget* wnd) {
    // An installed handler counts as having dealt with the request whatever it does; false tells
    // the caller to open its own window.
    if (!OnPrinter) return false;
    OnPrinter(this, wnd);
    return true;
}

bool TPageSetupDialog::Execute() {
    // The window works on this local record, so a cancelled dialog leaves the printer and the
    // component as they were.
    TPSDlgData data;
    data.Flags = psdMargins;
    if (OnPrinter || OnInitPaintPage || OnPaintPage) data.Flags |= psdEnablePageSetupHook;
    // Indexed by the ordinal of TPageSetupOption, so its order must follow that enum. The first
    // option contributes no flag.
    static constexpr std::array<std::uint32_t, 8> kOptionFlags{
        0, psdDisableMargins, psdDisableOrientation, psdDisablePagePainting,
        psdDisablePaper, psdDisablePrinter, psdNoWarning, psdShowHelp};
    for (int i = 0; i < int(kOptionFlags.size()); ++i)
        if (options_.Contains(TPageSetupOption(i))) data.Flags |= kOptionFlags[i];
    data.Flags |= measurements_ == pmInches ? psdInThousandthsOfInches : psdInHundredthsOfMillimeters;
    // With only one of the two handlers installed the sample is painted in the default way.
    if (OnInitPaintPage && OnPaintPage) data.Flags |= psdEnablePagePaintHook;
    data.Measurements = measurements_;

    // The current printer and its settings.
    TPrinter& printer = Printer();
    // EPrinter from any of these reads ends the call with false before a window is built;
    // poNoWarning suppresses the message, not the result.
    try {
        data.Device = printer.PrinterName();
        data.Settings.PageSize = printer.PageSize();
        data.Settings.Orientation = printer.Orientation();
        data.Settings.Duplex = printer.QtPrinter()->duplex();
        data.Settings.ColorMode = printer.QtPrinter()->colorMode();
    } catch (const EPrinter&) {
        // No printer to set up: the dialog cannot run.
        if (!options_.Contains(poNoWarning)) Report(EPrinter(kNoPrinter));
        return false;
    }
    // Of these three only Margins serves as input. ShowPaper recalculates the other two while the
    // window is being constructed.
    data.PaperSize = PaperSize;
    data.MinMargins = MinMargins;
    data.Margins = Margins;

    TPageSetupWindow window(*this, data, DialogParent());
    // Placed in the middle of the screen, a little above centre.
    window.adjustSize();
    const QSize screen = ScreenSize();
    if (!screen.isEmpty()) {
        const int left = (screen.width() - window.width()) / 2;
        // A third of the free height goes above: a window 600 high on a screen of 1080 gets top =
        // 160, with 320 left below. One larger than the screen is held at 0, so its top left
        // corner stays visible.
        const int top = (screen.height() - window.height()) / 3;
        window.move(std::max(0, left), std::max(0, top));
    }
    if (window.exec() != QDialog::Accepted) return false;

    // The chosen printer with its settings becomes current.
    const int index = int(printer.Printers().indexOf(data.Device));
    // The printer may have disappeared while the dialog was open. Raising here comes before any
    // setting is applied.
    if (index < 0) throw EPrinter(QStringLiteral("The printer \"%1\" is not available").arg(data.Device).toStdString());
    // The printer is switched before the settings are written, so that they go to the chosen
    // printer and not to the one being left.
    if (printer.PrinterIndex() != index) printer.SetPrinterIndex(index);
    printer.SetPageSize(data.Settings.PageSize);
    printer.SetOrientation(data.Settings.Orientation);
    printer.QtPrinter()->setDuplex(data.Settings.Duplex);
    printer.QtPrinter()->setColorMode(data.Settings.ColorMode);

    // Copied last, so an exception from the printer calls above leaves the component's own values
    // unchanged.
    PaperSize = data.PaperSize;
    MinMargins = data.MinMargins;
    Margins = data.Margins;
    return true;
}
