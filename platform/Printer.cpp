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

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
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

[[noreturn]] void Fail(const QString& message) { throw EPrinter(message.toStdString()); }

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void FailJob(const QString& reason) {
    Fail(QStringLiteral("The print job failed: %1").arg(reason));
}

const TPrintFileCalls kSystemCalls{::write, ::fsync, ::close};
std::atomic<const TPrintFileCalls*> g_fileCalls{&kSystemCalls};

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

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

void SetPrintFileCallsForTesting(const TPrintFileCalls* calls) { g_fileCalls = calls ? calls : &kSystemCalls; }

// The file a print job goes into. Qt's print engines write to a file name and
// ignore write errors, so the engine gets the write end of a pipe (by its
// /proc/self/fd name) and a thread of ours copies what arrives into a private
// file, checking every write; Finish() then syncs and closes the file and
// compares its size with what was written. Until Keep(), the file is removed
// when the object goes.
class TPrintJobFile {
public:
    // `nameTemplate` ends in XXXXXX.pdf. On failure raises EPrinter
    // `failure` followed by the OS reason.
    TPrintJobFile(const QString& nameTemplate, const QString& failure) {
        QByteArray name = QFile::encodeName(nameTemplate);
        fileFd_ = ::mkostemps(name.data(), 4, O_CLOEXEC);
        if (fileFd_ < 0) Fail(QStringLiteral("%1: %2").arg(failure, Reason(errno)));
        path_ = QFile::decodeName(name);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            const int error = errno;
            Release();
            Fail(QStringLiteral("%1: %2").arg(failure, Reason(error)));
        }
        readFd_ = fds[0];
        writeFd_ = fds[1];
        try {
            thread_ = std::thread([this] { Pump(); });
        } catch (const std::exception&) {
            Release();
            Fail(QStringLiteral("%1: %2").arg(failure, Reason(EAGAIN)));
        }
    }
    ~TPrintJobFile() { Release(); }
    TPrintJobFile(const TPrintJobFile&) = delete;
    TPrintJobFile& operator=(const TPrintJobFile&) = delete;

    const QString& Path() const { return path_; }
    // The name the engine opens.
    QString EngineName() const { return QStringLiteral("/proc/self/fd/%1").arg(writeFd_); }
    // Once the engine has its own descriptor: the pipe ends when it closes it.
    void EngineOpened() { CloseFd(writeFd_); }

    // Waits for the engine's last byte (the engine has closed its end), then
    // syncs and closes the file. Returns the OS reason of the first failure,
    // or an empty string when the file holds everything the engine wrote.
    QString Finish() {
        Join();
        const TPrintFileCalls& calls = *g_fileCalls;
        int error = error_;
        if (!error && received_ == 0) return QStringLiteral("the printer wrote nothing");
        if (!error && calls.Sync(fileFd_) != 0) error = errno;
        struct stat st {};
        if (!error && (::fstat(fileFd_, &st) != 0 || st.st_size != written_ || written_ != received_))
            error = EIO;
        const int fd = std::exchange(fileFd_, -1);
        if (calls.Close(fd) != 0 && !error) error = errno;
        return error ? Reason(error) : QString();
    }
    // The file stays (it has been renamed or handed on).
    void Keep() { path_.clear(); }

private:
    // Copies the pipe into the file until the engine closes its end. After a
    // failed write it goes on reading, so that the engine never blocks on a
    // full pipe, and drops what it reads.
    void Pump() {
        const TPrintFileCalls& calls = *g_fileCalls;
        for (;;) {
            pollfd p{readFd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready == 0) {
                // Nothing more can come once the job is over, even from an
                // engine that kept its descriptor.
                if (stop_) break;
                continue;
            }
            if (ready < 0) {
                if (errno == EINTR) continue;
                if (!error_) error_ = errno;
                if (stop_) break;
                continue;
            }
            const ssize_t n = ::read(readFd_, buffer_, sizeof buffer_);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                if (!error_) error_ = errno;
                if (stop_) break;
                continue;
            }
            received_ += n;
            for (const char* at = buffer_; !error_ && at < buffer_ + n;) {
                const ssize_t w = calls.Write(fileFd_, at, size_t(buffer_ + n - at));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    error_ = w < 0 ? errno : ENOSPC;
                    break;
                }
                at += w;
                written_ += w;
            }
        }
    }
    void Join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    static void CloseFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void Release() {
        CloseFd(writeFd_);
        Join();
        CloseFd(readFd_);
        CloseFd(fileFd_);
        if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
        path_.clear();
    }

    QString path_;
    int fileFd_ = -1;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Written by the thread, read after it has been joined.
    int error_ = 0;
    qint64 received_ = 0;
    qint64 written_ = 0;
    char buffer_[64 * 1024];
};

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

void TPrinter::DropJob() {
    job_.reset();
    jobTarget_.clear();
    // The engine goes back to its own output: a CUPS engine hands its jobs to
    // the queue itself again.
    printer_->printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, QString());
}

void TPrinter::BeginDoc() {
    RequirePrinter();
    RequireIdle();
    EndScratch();
    aborted_ = false;
    lastJobHeld_ = false;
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
        // The job is written next to the target and gets its name only when
        // it is complete, so an aborted or failed job leaves an older file
        // under that name as it was.
        job_ = std::make_unique<TPrintJobFile>(info.absolutePath() + QStringLiteral("/.print-XXXXXX.pdf"),
                                               QStringLiteral("Cannot create the file \"%1\"").arg(Native(target)));
        jobTarget_ = info.absoluteFilePath();
    } else {
        // The CUPS engine writes the job into a file of ours, handed to the
        // queue at EndDoc, so that an aborted job never reaches the queue.
        job_ = std::make_unique<TPrintJobFile>(QDir::tempPath() + QStringLiteral("/plotek-job-XXXXXX.pdf"),
                                               QStringLiteral("Cannot create a temporary file for printing"));
    }
    // Set on the engine: QPrinter would choose the output format by the name.
    printer_->printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, job_->EngineName());
    printer_->setDocName(title_);

    bool started = false;
    try {
        canvas_->Begin(printer_.get());
        started = canvas_->Active();
    } catch (const EOutOfResources&) {
    } catch (...) {
        DropJob();
        throw;
    }
    job_->EngineOpened();
    if (!started) {
        DropJob();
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
    QString failure;
    try {
        canvas_->End();
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) failure = job_->Finish();
    if (failure.isEmpty() && printer_->printerState() == QPrinter::Error)
        failure = QStringLiteral("the printer reported an error");
    if (!failure.isEmpty()) {
        DropJob();
        FailJob(failure);
    }
    if (jobIsPdf_) {
        const QString file = job_->Path();
        QFile::setPermissions(file, NewFilePermissions());
        // rename() replaces an existing file in one step.
        if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(jobTarget_).constData()) != 0) {
            const QString why = Reason(errno);
            const QString target = jobTarget_;
            DropJob();
            Fail(QStringLiteral("Cannot create the file \"%1\": %2").arg(Native(target), why));
        }
        job_->Keep();
        DropJob();
        return;
    }
    try {
        SubmitToCups(job_->Path());
    } catch (...) {
        DropJob();
        throw;
    }
    // CUPS has its own copy of the file.
    DropJob();
}

std::vector<std::pair<QByteArray, QByteArray>> TPrinter::CupsJobOptions() {
    RequirePrinter();
    const QPageLayout layout = printer_->pageLayout();
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    std::vector<std::pair<QByteArray, QByteArray>> options;
    options.emplace_back("media", layout.pageSize().key().toUtf8());
    // The IPP attribute itself: CUPS turns a bare "landscape" into false.
    if (landscape) options.emplace_back("orientation-requested", "4");
    const int copies = printer_->copyCount();
    if (copies > 1) {
        options.emplace_back("copies", QByteArray::number(copies));
        options.emplace_back("Collate", printer_->collateCopies() ? "True" : "False");
    }
    switch (printer_->duplex()) {
    case QPrinter::DuplexNone: options.emplace_back("sides", "one-sided"); break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
    }
    return options;
}

namespace {

// Whether the scheduler answers at all: a stopped cupsd makes every call fail
// with the error of the missing socket.
bool PrintSystemRunning() {
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 3000, nullptr);
    if (!http) return false;
    httpClose(http);
    return true;
}

// Whether a queue is stopped (cupsdisable): its jobs wait until it is enabled.
bool QueuePaused(const char* queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue, nullptr);
    if (!dest) return false;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const bool paused = state && std::atoi(state) == IPP_PSTATE_STOPPED;
    cupsFreeDests(1, dest);
    return paused;
}

}  // namespace

void TPrinter::SubmitToCups(const QString& file) {
    const auto options = CupsJobOptions();
    cups_option_t* list = nullptr;
    int count = 0;
    for (const auto& [name, value] : options) count = cupsAddOption(name.constData(), value.constData(), count, &list);

    // A queue name may carry an instance ("queue/instance"); CUPS wants the queue.
    const QByteArray queue = printer_->printerName().section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray path = QFile::encodeName(file);
    const QByteArray title = title_.toUtf8();
    const int job = cupsPrintFile(queue.constData(), path.constData(), title.constData(), count, list);
    cupsFreeOptions(count, list);
    if (job <= 0) {
        if (!PrintSystemRunning()) FailJob(QStringLiteral("the print system is not running"));
        const QString why = QString::fromUtf8(cupsLastErrorString());
        if (why.isEmpty()) Fail(QStringLiteral("The print job failed"));
        FailJob(why);
    }
    lastJobId_ = job;
    lastJobHeld_ = QueuePaused(queue.constData());
}

void TPrinter::Abort() {
    if (!printing_) {
        if (aborted_) return;
        Fail(QString::fromLatin1(kNotPrinting));
    }
    printing_ = false;
    aborted_ = true;
    printer_->abort();
    try {
        // The engine still writes what it has; the job file is dropped.
        canvas_->End();
    } catch (...) {
        // The job is dropped all the same.
    }
    DropJob();
    RenewIfStuck();
    StartScratch();
}

void TPrinter::RenewIfStuck() {
    // An engine that failed while writing its file (out of memory) stays
    // active for good and refuses every later setting: a fresh printer object
    // with the same choice and page settings takes its place.
    if (printer_->printerState() != QPrinter::Active) return;
    auto fresh = std::make_unique<QPrinter>(QPrinter::HighResolution);
    fresh->setFullPage(printer_->fullPage());
    fresh->setPageLayout(printer_->pageLayout());
    fresh->setCopyCount(printer_->copyCount());
    fresh->setCollateCopies(printer_->collateCopies());
    fresh->setDuplex(printer_->duplex());
    if (pdfSelected_) {
        fresh->setOutputFormat(QPrinter::PdfFormat);
    } else {
        fresh->setPrinterName(printer_->printerName());
        fresh->setPageLayout(printer_->pageLayout());
    }
    printer_ = std::move(fresh);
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
