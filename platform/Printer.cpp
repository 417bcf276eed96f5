#include "Printer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPicture>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "Exceptions.h"
#include "Numeric.h"

namespace {

const char* const kNoDefaultPrinter = "There is no default printer currently selected";
const char* const kIndexError = "Printer index out of range";
const char* const kPrinting = "Printing in progress";
const char* const kNotPrinting = "Printer is not currently printing";

// Options Qt's print dialogs leave for the CUPS engine (number-up, page
// ranges and the like), as name/value pairs.
const auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

[[noreturn]] void Fail(const QString& message) { throw EPrinter(message.toStdString()); }

// The few libcups calls the job hand-off needs. The library is loaded at run
// time: Qt's CUPS support has it in the process whenever there are CUPS
// printers, and a build without it still runs with "Print to PDF".
struct CupsApi {
    struct Option {
        char* name;
        char* value;
    };
    using PrintFileFn = int (*)(const char*, const char*, const char*, int, Option*);
    using LastErrorFn = const char* (*)();
    PrintFileFn printFile = nullptr;
    LastErrorFn lastError = nullptr;

    static const CupsApi& Get() {
        static const CupsApi api = [] {
            CupsApi a;
            // Deliberately never closed: the library stays for the process.
            if (void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL)) {
                a.printFile = reinterpret_cast<PrintFileFn>(dlsym(lib, "cupsPrintFile"));
                a.lastError = reinterpret_cast<LastErrorFn>(dlsym(lib, "cupsLastErrorString"));
            }
            return a;
        }();
        return api;
    }
};

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// Makes an empty temporary file from a template and returns its name, or an
// empty string when it cannot be made.
QString MakeTempFile(const QString& nameTemplate) {
    QTemporaryFile file(nameTemplate);
    file.setAutoRemove(false);
    if (!file.open()) return {};
    QString name = file.fileName();
    file.close();
    return name;
}

// Permissions a new file gets from the process's umask (temporary files are
// created private).
QFileDevice::Permissions NewFilePermissions() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFileDevice::Permissions p;
    if (mode & S_IRUSR) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IRGRP) p |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP) p |= QFileDevice::WriteGroup;
    if (mode & S_IROTH) p |= QFileDevice::ReadOther;
    if (mode & S_IWOTH) p |= QFileDevice::WriteOther;
    return p;
}

}  // namespace

const QString& TPrinter::PdfPrinterName() {
    static const QString name = QStringLiteral("Print to PDF");
    return name;
}

TPrinter::TPrinter()
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)), canvas_(std::make_unique<TCanvas>()) {}

TPrinter::~TPrinter() {
    try {
        if (printing_) Abort();
        EndScratch();
    } catch (...) {
        // Nothing can be reported while the printer goes away.
    }
}

// ---- Printer selection

void TPrinter::ReadPrinters() {
    if (listRead_) return;
    systemPrinters_ = QPrinterInfo::availablePrinterNames();
    systemPrinters_.removeAll(PdfPrinterName());
    systemDefault_ = QPrinterInfo::defaultPrinterName();
    listRead_ = true;
}

QStringList TPrinter::Printers() {
    ReadPrinters();
    QStringList list = systemPrinters_;
    if (pdfAvailable_) list.append(PdfPrinterName());
    return list;
}

void TPrinter::Refresh() {
    RequireIdle();
    const bool had = selected_ && hasPrinter_;
    const bool wasPdf = pdfSelected_;
    const QString name = had && !wasPdf ? printer_->printerName() : QString();
    listRead_ = false;
    ReadPrinters();
    selected_ = false;
    if (!had) return;
    if (wasPdf && pdfAvailable_) {
        Select(int(systemPrinters_.size()));
    } else if (int i = int(systemPrinters_.indexOf(name)); i >= 0) {
        Select(i);
    }
}

void TPrinter::Select(int index) {
    if (index < int(systemPrinters_.size())) {
        const QString& name = systemPrinters_[index];
        printer_->setPrinterName(name);
        if (printer_->outputFormat() != QPrinter::NativeFormat || printer_->printerName() != name)
            Fail(QStringLiteral("The printer \"%1\" is not available").arg(name));
        pdfSelected_ = false;
    } else {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        pdfSelected_ = true;
    }
    hasPrinter_ = true;
    selected_ = true;
}

void TPrinter::EnsureSelected() {
    if (selected_) return;
    ReadPrinters();
    if (int i = int(systemPrinters_.indexOf(systemDefault_)); !systemDefault_.isEmpty() && i >= 0) {
        Select(i);
    } else if (pdfAvailable_) {
        Select(int(systemPrinters_.size()));
    } else {
        // Stays undecided: a later query looks for a default again.
        hasPrinter_ = false;
    }
}

void TPrinter::RequirePrinter() {
    EnsureSelected();
    if (!hasPrinter_) Fail(QString::fromLatin1(kNoDefaultPrinter));
}

void TPrinter::RequireIdle() {
    if (printing_) Fail(QString::fromLatin1(kPrinting));
}

int TPrinter::PrinterIndex() {
    RequirePrinter();
    if (pdfSelected_) return int(systemPrinters_.size());
    return int(systemPrinters_.indexOf(printer_->printerName()));
}

void TPrinter::SetPrinterIndex(int index) {
    ReadPrinters();
    const int count = int(systemPrinters_.size()) + (pdfAvailable_ ? 1 : 0);
    if (index < -1 || index >= count) Fail(QString::fromLatin1(kIndexError));
    RequireIdle();
    if (index == -1) {
        selected_ = false;
        RequirePrinter();
        return;
    }
    Select(index);
}

QString TPrinter::PrinterName() {
    RequirePrinter();
    return pdfSelected_ ? PdfPrinterName() : printer_->printerName();
}

bool TPrinter::IsPdfPrinter() {
    RequirePrinter();
    return pdfSelected_;
}

void TPrinter::SetPdfPrinterAvailable(bool available) {
    if (available == pdfAvailable_) return;
    RequireIdle();
    pdfAvailable_ = available;
    // Without "Print to PDF" the default is looked for again; with it, a
    // printer-less state can now fall back to it.
    if (pdfSelected_ || !hasPrinter_) {
        selected_ = false;
        hasPrinter_ = false;
        pdfSelected_ = false;
    }
}

// ---- Page settings

TPrinterOrientation TPrinter::Orientation() {
    RequirePrinter();
    return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
    RequirePrinter();
    RequireIdle();
    if (orientation != poPortrait && orientation != poLandscape) Fail(QStringLiteral("Invalid page orientation"));
    if (!printer_->setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait))
        Fail(QStringLiteral("The printer does not accept this orientation"));
}

QPageSize TPrinter::PageSize() {
    RequirePrinter();
    return printer_->pageLayout().pageSize();
}

void TPrinter::SetPageSize(const QPageSize& size) {
    RequirePrinter();
    RequireIdle();
    if (!size.isValid() || !printer_->setPageSize(size))
        Fail(QStringLiteral("The printer does not accept the paper size \"%1\"").arg(size.name()));
}

QMarginsF TPrinter::PageMargins(QPageLayout::Unit unit) {
    RequirePrinter();
    return printer_->pageLayout().margins(unit);
}

void TPrinter::SetPageMargins(const QMarginsF& margins, QPageLayout::Unit unit) {
    RequirePrinter();
    RequireIdle();
    const qreal values[] = {margins.left(), margins.top(), margins.right(), margins.bottom()};
    for (qreal v : values)
        if (!std::isfinite(v) || v < 0) Fail(QStringLiteral("Invalid page margins"));
    if (!printer_->setPageMargins(margins, unit)) Fail(QStringLiteral("The margins do not fit on the paper"));
}

bool TPrinter::FullPage() {
    RequirePrinter();
    return printer_->fullPage();
}

void TPrinter::SetFullPage(bool fullPage) {
    RequirePrinter();
    RequireIdle();
    printer_->setFullPage(fullPage);
}

// ---- Metrics

int TPrinter::PageWidth() {
    RequirePrinter();
    return printer_->width();
}

int TPrinter::PageHeight() {
    RequirePrinter();
    return printer_->height();
}

int TPrinter::PhysicalWidth() {
    RequirePrinter();
    return Round(printer_->paperRect(QPrinter::DevicePixel).width());
}

int TPrinter::PhysicalHeight() {
    RequirePrinter();
    return Round(printer_->paperRect(QPrinter::DevicePixel).height());
}

int TPrinter::PhysicalOffsetX() {
    RequirePrinter();
    return Round(printer_->pageRect(QPrinter::DevicePixel).left());
}

int TPrinter::PhysicalOffsetY() {
    RequirePrinter();
    return Round(printer_->pageRect(QPrinter::DevicePixel).top());
}

int TPrinter::PixelsPerInchX() {
    RequirePrinter();
    return printer_->logicalDpiX();
}

int TPrinter::PixelsPerInchY() {
    RequirePrinter();
    return printer_->logicalDpiY();
}

// ---- Print jobs

QString TPrinter::AskPdfFileName() {
    QFileDialog dialog(QApplication::activeWindow(), PdfPrinterName());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(lastPdfFolder_.isEmpty() ? QDir::homePath() : lastPdfFolder_);
    QString base = title_.trimmed();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    base.remove(QChar(0));
    if (base.isEmpty() || base.startsWith(QLatin1Char('.'))) base.prepend(QStringLiteral("document"));
    dialog.selectFile(base.left(200) + QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QString chosen = dialog.selectedFiles().value(0);
    if (!chosen.isEmpty()) lastPdfFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

void TPrinter::StartScratch() {
    EndScratch();
    scratch_ = std::make_unique<QPicture>();
    canvas_->Begin(scratch_.get());
    canvas_->SetPrinterCanvas(true);
}

void TPrinter::EndScratch() {
    if (!scratch_) return;
    if (canvas_->Active()) canvas_->End();
    scratch_.reset();
}

void TPrinter::DropJobFiles() {
    if (!jobFile_.isEmpty()) QFile::remove(jobFile_);
    // The CUPS engine goes back to handing its jobs to the queue itself.
    if (!jobIsPdf_ && printer_->outputFormat() == QPrinter::NativeFormat)
        printer_->printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, QString());
    jobFile_.clear();
    jobTarget_.clear();
}

void TPrinter::BeginDoc() {
    RequirePrinter();
    RequireIdle();
    EndScratch();
    aborted_ = false;
    pageNumber_ = 0;
    jobIsPdf_ = pdfSelected_;

    if (jobIsPdf_) {
        QString target = outputFileName_;
        if (target.isEmpty()) {
            target = AskPdfFileName();
            if (target.isEmpty()) {
                // Cancelled by the user: no job, no message.
                aborted_ = true;
                StartScratch();
                return;
            }
        }
        const QFileInfo info(target);
        if (info.isDir()) Fail(QStringLiteral("Cannot create the file \"%1\": it is a folder").arg(Native(target)));
        // The engine writes next to the target; the file gets its name only
        // when the job ends, so an aborted or failed job leaves nothing.
        jobFile_ = MakeTempFile(info.absolutePath() + QStringLiteral("/.print-XXXXXX.pdf"));
        if (jobFile_.isEmpty()) Fail(QStringLiteral("Cannot create the file \"%1\"").arg(Native(target)));
        jobTarget_ = info.absoluteFilePath();
        printer_->setOutputFileName(jobFile_);
    } else {
        // The CUPS engine writes the job into a file of ours, handed to the
        // queue at EndDoc, so that an aborted job never reaches the queue.
        jobFile_ = MakeTempFile(QDir::tempPath() + QStringLiteral("/plotek-job-XXXXXX.pdf"));
        if (jobFile_.isEmpty()) Fail(QStringLiteral("Cannot create a temporary file for printing"));
        printer_->printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, jobFile_);
    }
    printer_->setDocName(title_);

    try {
        canvas_->Begin(printer_.get());
    } catch (const EOutOfResources&) {
        DropJobFiles();
        Fail(QStringLiteral("Cannot start the print job"));
    } catch (...) {
        DropJobFiles();
        throw;
    }
    if (!canvas_->Active()) {
        DropJobFiles();
        Fail(QStringLiteral("Cannot start the print job"));
    }
    canvas_->SetPrinterCanvas(true);
    printing_ = true;
    pageNumber_ = 1;
}

void TPrinter::NewPage() {
    if (!printing_) {
        if (aborted_) return;
        Fail(QString::fromLatin1(kNotPrinting));
    }
    if (!printer_->newPage()) Fail(QStringLiteral("Cannot start a new page"));
    ++pageNumber_;
}

void TPrinter::EndDoc() {
    if (!printing_) {
        if (aborted_) {
            EndScratch();
            return;
        }
        Fail(QString::fromLatin1(kNotPrinting));
    }
    printing_ = false;
    canvas_->End();
    const bool failed = printer_->printerState() == QPrinter::Error || QFileInfo(jobFile_).size() <= 0;
    if (failed) {
        DropJobFiles();
        Fail(QStringLiteral("The print job failed"));
    }
    if (jobIsPdf_) {
        QFile::setPermissions(jobFile_, NewFilePermissions());
        // rename() replaces an existing file in one step.
        if (std::rename(QFile::encodeName(jobFile_).constData(), QFile::encodeName(jobTarget_).constData()) != 0) {
            const QString target = jobTarget_;
            DropJobFiles();
            Fail(QStringLiteral("Cannot create the file \"%1\"").arg(Native(target)));
        }
        jobFile_.clear();
        DropJobFiles();
        return;
    }
    try {
        SubmitToCups(jobFile_);
    } catch (...) {
        DropJobFiles();
        throw;
    }
    DropJobFiles();
}

void TPrinter::SubmitToCups(const QString& file) {
    const CupsApi& cups = CupsApi::Get();
    if (!cups.printFile) Fail(QStringLiteral("The print system is not available"));

    // The options Qt's CUPS engine sends with a job.
    const QPageLayout layout = printer_->pageLayout();
    std::vector<std::pair<QByteArray, QByteArray>> options;
    options.emplace_back("media", layout.pageSize().key().toLocal8Bit());
    const int copies = printer_->copyCount();
    if (copies > 1) {
        options.emplace_back("copies", QByteArray::number(copies));
        if (printer_->collateCopies()) options.emplace_back("Collate", "True");
    }
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    switch (printer_->duplex()) {
    case QPrinter::DuplexNone: options.emplace_back("sides", "one-sided"); break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
    }
    if (landscape) options.emplace_back("landscape", "");
    const QStringList extra = printer_->printEngine()->property(kCupsOptionsKey).toStringList();
    for (qsizetype i = 0; i + 1 < extra.size(); i += 2)
        options.emplace_back(extra[i].toLocal8Bit(), extra[i + 1].toLocal8Bit());

    std::vector<CupsApi::Option> list;
    list.reserve(options.size());
    for (auto& [name, value] : options) list.push_back({name.data(), value.data()});

    // A queue name may carry an instance ("queue/instance"); CUPS wants the queue.
    const QByteArray queue = printer_->printerName().section(QLatin1Char('/'), 0, 0).toLocal8Bit();
    const QByteArray path = QFile::encodeName(file);
    const QByteArray title = title_.toLocal8Bit();
    const int job = cups.printFile(queue.constData(), path.constData(), title.constData(), int(list.size()),
                                   list.empty() ? nullptr : list.data());
    if (job <= 0) {
        const QString why = cups.lastError ? QString::fromLocal8Bit(cups.lastError()) : QString();
        Fail(why.isEmpty() ? QStringLiteral("The print job failed")
                           : QStringLiteral("The print job failed: %1").arg(why));
    }
    lastJobId_ = job;
}

void TPrinter::Abort() {
    if (!printing_) {
        if (aborted_) return;
        Fail(QString::fromLatin1(kNotPrinting));
    }
    printing_ = false;
    aborted_ = true;
    printer_->abort();
    // The engine still writes what it has into our file, which is dropped.
    canvas_->End();
    DropJobFiles();
    StartScratch();
}

TCanvas& TPrinter::Canvas() { return *canvas_; }

QPrinter* TPrinter::QtPrinter() {
    EnsureSelected();
    return printer_.get();
}

// ---- The process-wide object

namespace {

TPrinter* g_printer = nullptr;

void DestroyPrinter() {
    delete g_printer;
    g_printer = nullptr;
}

}  // namespace

TPrinter& Printer() {
    if (!g_printer) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            Fail(QStringLiteral("The printer is not available before the application starts"));
        g_printer = new TPrinter();
        qAddPostRoutine(DestroyPrinter);
    }
    return *g_printer;
}
