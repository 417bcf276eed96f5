// The process-wide printer: the system's CUPS printers plus "Print to PDF",
// which is always there and writes a PDF file. It keeps the current printer
// and its page settings, reports the sheet and its printable area in printer
// pixels and runs one print job at a time onto a page canvas.
//
// Failures raise EPrinter. With no printer at all (no CUPS printer and "Print
// to PDF" switched off) everything that needs one raises "There is no default
// printer currently selected".
#pragma once

#include <QByteArray>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QPicture;
class QPrinter;
class TCanvas;
class TPrintJobFile;

// The system calls through which a print job's file is written, synced and
// closed. Tests replace them to make a disk fill up or a device fail.
struct TPrintFileCalls {
    ssize_t (*Write)(int fd, const void* data, size_t size);
    int (*Sync)(int fd);
    int (*Close)(int fd);
};
// Null puts the system's calls back.
void SetPrintFileCallsForTesting(const TPrintFileCalls* calls);

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter {
public:
    // The name under which the PDF file printer is listed.
    static const QString& PdfPrinterName();

    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // ---- Printer selection
    // The system's printers, then "Print to PDF" (when available). The system
    // list is read on first use and again by Refresh().
    QStringList Printers();
    void Refresh();
    // Index of the current printer in Printers(); the first query selects the
    // system's default printer, or "Print to PDF" when there is none.
    int PrinterIndex();
    // -1 selects the default printer again. A bad index raises EPrinter
    // "Printer index out of range"; so does any change while printing.
    void SetPrinterIndex(int index);
    QString PrinterName();
    bool IsPdfPrinter();
    // Lets tests and embedders remove "Print to PDF" from the list.
    void SetPdfPrinterAvailable(bool available);
    bool PdfPrinterAvailable() const { return pdfAvailable_; }

    // ---- Page settings (none may change while a job is open)
    TPrinterOrientation Orientation();
    void SetOrientation(TPrinterOrientation orientation);
    QPageSize PageSize();
    void SetPageSize(const QPageSize& size);
    QMarginsF PageMargins(QPageLayout::Unit unit = QPageLayout::Millimeter);
    void SetPageMargins(const QMarginsF& margins, QPageLayout::Unit unit = QPageLayout::Millimeter);
    // Full page: the printable area is the whole sheet (no margins).
    bool FullPage();
    void SetFullPage(bool fullPage);

    // ---- Metrics in printer pixels; orientation is applied (landscape
    // reports the sheet turned).
    int PageWidth();       // printable area
    int PageHeight();
    int PhysicalWidth();   // whole sheet
    int PhysicalHeight();
    int PhysicalOffsetX(); // printable area's top-left corner on the sheet
    int PhysicalOffsetY();
    int PixelsPerInchX();
    int PixelsPerInchY();

    // ---- Print jobs
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    // File written by "Print to PDF". When it is empty each job asks for a
    // name in a save dialog when it begins.
    QString OutputFileName() const { return outputFileName_; }
    void SetOutputFileName(const QString& fileName) { outputFileName_ = fileName; }

    // Opens a job on page 1. The engine's output goes through a private file
    // (next to the target for "Print to PDF", in the temporary folder for a
    // CUPS queue) whose every write, sync and close is checked.
    // Cancelling the PDF file dialog starts no job:
    // Printing() stays false and Aborted() is true. After an Abort or such a
    // cancelled start, NewPage and EndDoc do nothing and the canvas draws into
    // a scratch picture that is thrown away, so a caller's page loop can run
    // to its end; the next BeginDoc starts afresh.
    void BeginDoc();
    void NewPage();
    // Finishes the job: the PDF file appears under its name, or the job goes
    // to the CUPS queue. When the output could not be written in full the job
    // is dropped (an older file under the name stays, nothing is queued) and
    // EPrinter "The print job failed: <reason>" is raised.
    void EndDoc();
    // Drops the job: no file is left behind and nothing reaches the queue.
    void Abort();
    bool Printing() const { return printing_; }
    bool Aborted() const { return aborted_; }
    int PageNumber() const { return pageNumber_; }
    // The page canvas, marked as a printer canvas; it draws on the printer
    // while a job is open.
    TCanvas& Canvas();

    // The underlying printer for dialogs that edit its page layout. Switch
    // printers through SetPrinterIndex, not on the QPrinter.
    QPrinter* QtPrinter();

    // Id of the last job handed to CUPS (0 when none).
    int LastJobId() const { return lastJobId_; }
    // Whether the last job handed to CUPS waits in a paused (disabled) queue.
    bool LastJobHeld() const { return lastJobHeld_; }
    // The options a job on the current CUPS queue is sent with: paper,
    // orientation, copies and sides, as name/value pairs.
    std::vector<std::pair<QByteArray, QByteArray>> CupsJobOptions();

private:
    void ReadPrinters();
    void EnsureSelected();
    void Select(int index);
    void RequirePrinter();
    void RequireIdle();
    QString AskPdfFileName();
    void StartScratch();
    void EndScratch();
    void DropJob();
    void RenewIfStuck();
    void SubmitToCups(const QString& file);

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TCanvas> canvas_;
    std::unique_ptr<QPicture> scratch_;
    QStringList systemPrinters_;
    QString systemDefault_;
    bool listRead_ = false;
    bool pdfAvailable_ = true;
    bool selected_ = false;
    bool hasPrinter_ = false;
    bool pdfSelected_ = false;

    QString title_;
    QString outputFileName_;
    bool printing_ = false;
    bool aborted_ = false;
    int pageNumber_ = 0;
    int lastJobId_ = 0;
    bool lastJobHeld_ = false;
    // The open job's file, and for "Print to PDF" the name it gets when the
    // job ends.
    std::unique_ptr<TPrintJobFile> job_;
    QString jobTarget_;
    bool jobIsPdf_ = false;
    QString lastPdfFolder_;
};

// The process-wide printer, made on first use (needs the application object)
// and destroyed with the application.
TPrinter& Printer();

PLOTEK_PUBLIC_END
